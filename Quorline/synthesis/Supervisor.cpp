/*
 * Tracks what the reading engine and the speech recogniser are doing and passes changes on to the
 * main queue. Status texts from EngineProcess, the install and prepare steps, and shutdown all go
 * through the same setters, which compare and store under lock_ and then call publish. The queued
 * task reads the combined status line back and informs the callbacks and the notification center.
 * Preparing an engine blocks its caller, while prewarmDictation hands that work to a serial queue.
 */
#include "synthesis/Supervisor.h"

#include <QFileInfo>

#include "core/Constants.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/NotificationCenter.h"
#include "recognition/WhisperModel.h"
#include "synthesis/EngineTexts.h"
#include "synthesis/VoiceCatalog.h"

QString EngineState::describe() const {
    switch (case_) {
    case Case::installing: return "installing(" + text_ + ")";
    case Case::warming: return "warming(" + text_ + ")";
    case Case::failed: return "failed(" + text_ + ")";
    case Case::idle: return QStringLiteral("idle");
    case Case::ready: return QStringLiteral("ready");
    }
    return {};
}

Supervisor& Supervisor::shared() {
    static Supervisor* instance = [] {
        auto* s = new Supervisor(std::make_unique<WhisperEngine>());
        // The instance is never released, so the hooks may hold it plainly.
        EngineProcess::setOnStatus([s](const std::optional<QString>& text) { s->applyStatus(text); });
        EngineProcess::setOnInstallProgress(
            [s](const std::optional<EngineProcess::InstallProgress>& p) { s->applyProgress(p); });
        return s;
    }();
    return *instance;
}

// The constructor is private, out of reach of make_unique, hence the plain new.
std::unique_ptr<Supervisor> Supervisor::makePrivate(std::unique_ptr<WhisperEngine> whisper) {
    return std::unique_ptr<Supervisor>(
        new Supervisor(whisper ? std::move(whisper) : std::make_unique<WhisperEngine>()));
}

Supervisor::Supervisor(std::unique_ptr<WhisperEngine> whisper) : whisper_(std::move(whisper)) {}

Supervisor::~Supervisor() { *alive_ = false; }

EngineState Supervisor::reading() const {
    std::lock_guard<std::mutex> g(lock_);
    return reading_;
}

EngineState Supervisor::dictation() const {
    std::lock_guard<std::mutex> g(lock_);
    return dictation_;
}

std::optional<EngineProcess::InstallProgress> Supervisor::installProgress() const {
    std::lock_guard<std::mutex> g(lock_);
    return installProgress_;
}

// The inner block releases lock_ before publish, because statusLine takes the same mutex and it is
// not recursive.
void Supervisor::setReading(const EngineState& s) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (reading_ == s) return;
        reading_ = s;
    }
    publish();
}

void Supervisor::setDictation(const EngineState& s) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (dictation_ == s) return;
        dictation_ = s;
    }
    publish();
}

void Supervisor::applyProgress(const std::optional<EngineProcess::InstallProgress>& p) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (installProgress_ == p) return;
        installProgress_ = p;
    }
    publish();
}

// One main-queue task per change, each reporting the state of its own moment.
void Supervisor::publish() {
    std::weak_ptr<bool> alive = alive_;
    MainQueue::async([this, alive] {
        // A callback may destroy this supervisor, so the token is checked again before each
        // further use of its members.
        if (alive.expired()) return;
        // Read when the task runs: after two quick changes both tasks may report the later state.
        if (onStatus) onStatus(statusLine());
        if (alive.expired()) return;
        if (onChange) onChange();
        if (alive.expired()) return;
        NotificationCenter::shared().post(QString::fromLatin1(NotificationName::engineStateChanged), this);
    });
}

// Failures come before progress, and reading before dictation within each: while reading is
// warming and dictation has failed, the dictation message is shown. Both states are read directly
// under one lock; calling reading() here would lock the mutex twice.
std::optional<QString> Supervisor::statusLine() const {
    std::lock_guard<std::mutex> g(lock_);
    if (reading_.kind() == EngineState::Case::failed) return reading_.message();
    if (dictation_.kind() == EngineState::Case::failed) return dictation_.message();
    if (reading_.message()) return reading_.message();
    if (dictation_.message()) return dictation_.message();
    return std::nullopt;
}

bool Supervisor::isInstalled() const {
    return EngineProcess::isInstalled() && whisper_->modelIsInstalled() &&
           QFileInfo::exists(kSupportDir() + "/.engine-ready");
}

// Sorts a status text into a state; no text means ready. Failure is tested first, so a text
// holding both "installing" and "failed" counts as failed, and whatever matches nothing counts as
// warming. The word search is case-sensitive, and the comparisons with EngineTexts cover wordings
// without those words.
void Supervisor::applyStatus(const std::optional<QString>& text) {
    if (!text) {
        setReading(EngineState::ready());
        return;
    }
    const QString& t = *text;
    if (t.contains(QLatin1String("failed")) || t.contains(QLatin1String("did not start")) ||
        t == EngineTexts::setupFailed() || t == EngineTexts::didNotStartIn(kSupportDir()) ||
        EngineTexts::saysDidNotStartBecause(t, kSupportDir())) {
        setReading(EngineState::failed(t));
    } else if (t.contains(QLatin1String("installing")) || t == EngineTexts::firstRun()) {
        setReading(EngineState::installing(t));
    } else {
        setReading(EngineState::warming(t));
    }
}

bool Supervisor::install() {
    setReading(EngineState::installing(EngineTexts::firstRun()));
    if (EngineProcess::install()) {
        // Idle, not ready: installing does not show that the engine runs, which prepareReading
        // establishes.
        setReading(EngineState::idle());
        // Can still be false here, since the speech model and the ready mark are required too.
        return isInstalled();
    }
    setReading(EngineState::failed(EngineTexts::setupFailed()));
    return false;
}

bool Supervisor::prepareReading() {
    if (!EngineProcess::ensureRunning()) {
        setReading(EngineState::failed(EngineTexts::didNotStart()));
        return false;
    }
    setReading(EngineState::ready());
    // The catalog guards its lists with no lock, so the refresh goes to the main queue whatever
    // thread prepares the engine.
    MainQueue::async([] { VoiceCatalog::shared().refreshIfMissingEngineVoices(); });
    return true;
}

bool Supervisor::prepareDictation() {
    if (whisper_->isWarm()) {
        setDictation(EngineState::ready());
        return true;
    }
    if (whisper_->modelIsInstalled()) {
        // Set before the blocking load, so that listeners can show the wait.
        setDictation(EngineState::warming(EngineTexts::text("Loading the speech model…")));
        if (const auto failure = whisper_->warm()) {
            const QString d = failure->errorDescription();
            setDictation(EngineState::failed(d.isEmpty() ? EngineTexts::text("Speech model failed to load") : d));
            return false;
        }
        setDictation(EngineState::ready());
        return true;
    }
    // Install progress still being present tells a download under way from a setup that was not
    // run.
    setDictation(EngineState::failed(
        installProgress() ? EngineTexts::text("Dictation's speech model is still downloading. Try again in a minute.")
                          : EngineTexts::text("Speech model not installed — run first-time setup")));
    return false;
}

void Supervisor::prewarmDictation() {
    // Without this check a missing model would be reported as a failure though nobody had asked to
    // dictate.
    if (whisper_->isWarm() || !whisper_->modelIsInstalled()) return;
    work_.async([this] { prepareDictation(); });
}

void Supervisor::shutdown() {
    // Ends the recogniser before dictation is reported idle; the reading state is left as it was.
    whisper_->end();
    setDictation(EngineState::idle());
}
