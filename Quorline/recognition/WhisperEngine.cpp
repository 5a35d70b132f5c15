// The recogniser's life: loading on demand, the resident flag, the idle and
// sleep unloads, the log filter and the failure texts.
#include "recognition/WhisperEngine.h"

#include <QElapsedTimer>
#include <cmath>
#include <cstdlib>

#include "core/L10n.h"
#include "core/Log.h"
#include "platform/desktop/SystemSleep.h"
#include "platform/queues/GlobalQueue.h"
#include "platform/queues/MainQueue.h"
#include "platform/text/LocaleNames.h"
#include "recognition/LiveRecognizer.h"
#include "recognition/PocketsphinxBackend.h"
#include "recognition/WhisperProcessBackend.h"

// What the idle timer and the sleep observation hold instead of the engine:
// cleared (under its lock) when the engine goes, so late work does nothing.
struct WhisperEngine::Life {
    std::mutex lock;
    WhisperEngine* engine = nullptr;

    static void with(const std::weak_ptr<Life>& weak, const std::function<void(WhisperEngine&)>& fn) {
        const auto life = weak.lock();
        if (!life) return;
        std::lock_guard<std::mutex> g(life->lock);
        if (life->engine) fn(*life->engine);
    }
};

namespace {

double idleTimeoutFromEnvironment() {
    const char* value = std::getenv("QUORLINE_WHISPER_IDLE_SECONDS");
    if (!value || !*value || std::isspace(static_cast<unsigned char>(*value))) return 900;
    char* end = nullptr;
    const double seconds = std::strtod(value, &end);
    if (*end != '\0' || !std::isfinite(seconds)) return 900;
    return seconds;
}

}  // namespace

QString WhisperEngine::Failure::errorDescription() const {
    switch (kind_) {
    case Kind::modelMissing: return L(QStringLiteral("Speech model not found at %@"), payload_);
    case Kind::loadFailed: return L(QStringLiteral("Could not load the speech model at %@"), payload_);
    case Kind::decodeFailed: return L(QStringLiteral("Transcription failed"));
    case Kind::tooShort: return L(QStringLiteral("Recording too short"));
    case Kind::languageUnavailable: {
        const QString locale = L10n::language().rawValue();
        const QString name = LocaleNames::languageName(payload_, locale).value_or(payload_);
        return L(QStringLiteral("Dictation in %@ is not available on this system"), name);
    }
    }
    return {};
}

QString WhisperEngine::Failure::caseText() const {
    switch (kind_) {
    case Kind::modelMissing: return "modelMissing(\"" + payload_ + "\")";
    case Kind::loadFailed: return "loadFailed(\"" + payload_ + "\")";
    case Kind::decodeFailed: return QStringLiteral("decodeFailed");
    case Kind::tooShort: return QStringLiteral("tooShort");
    case Kind::languageUnavailable: return "languageUnavailable(\"" + payload_ + "\")";
    }
    return {};
}

QString WhisperEngine::defaultRecogniser() {
    const QString chosen = qEnvironmentVariable("QUORLINE_RECOGNISER");
    if (chosen == QLatin1String("pocketsphinx") || chosen == QLatin1String("whisper")) return chosen;
    return WhisperProcessBackend::installedAt(WhisperProcessBackend::defaultModelFolder(),
                                              WhisperProcessBackend::defaultPython())
               ? QStringLiteral("whisper")
               : QStringLiteral("pocketsphinx");
}

std::unique_ptr<SpeechModelBackend> WhisperEngine::defaultBackend() {
    if (defaultRecogniser() == QLatin1String("whisper")) return std::make_unique<WhisperProcessBackend>();
    return std::make_unique<PocketsphinxBackend>();
}

// Whisper's server keeps streams apart from decodes, so the live stream and
// the take share its one loaded model; pocketsphinx streams into its
// decoder, so live typing gets a decoder of its own.
WhisperEngine::WhisperEngine()
    : WhisperEngine(NotificationCenter::shared(), defaultBackend(),
                    defaultRecogniser() == QLatin1String("whisper") ? nullptr : defaultBackend()) {}

WhisperEngine::WhisperEngine(NotificationCenter& sleepCenter, std::unique_ptr<SpeechModelBackend> backend,
                             std::unique_ptr<SpeechModelBackend> liveBackend)
    : backend_(std::move(backend)),
      liveBackend_(std::move(liveBackend)),
      sleepCenter_(sleepCenter),
      life_(std::make_shared<Life>()) {
    life_->engine = this;
    idleTimeout_ = idleTimeoutFromEnvironment();
    static std::once_flag silenceOnce;
    std::call_once(silenceOnce, [] { SpeechModelBackend::setLog(&WhisperEngine::logFilter); });
    if (&sleepCenter_ == &NotificationCenter::shared()) SystemSleep::watch();
    std::weak_ptr<Life> weak = life_;
    sleepObserver_ = sleepCenter_.addObserver(SystemSleep::willSleepNotification(), [weak](const Notification&) {
        GlobalQueue::async(
            [weak] { Life::with(weak, [](WhisperEngine& e) { e.requestUnload(QStringLiteral("sleep")); }); });
    });
}

WhisperEngine::~WhisperEngine() {
    sleepCenter_.removeObserver(sleepObserver_);
    sleepObserver_.reset();
    {
        std::lock_guard<std::mutex> g(life_->lock);
        life_->engine = nullptr;
    }
    idleTimer_.reset();
    // A recogniser that hangs must not hold the queues below.
    backend_->interrupt();
    if (liveBackend_) liveBackend_->interrupt();
    // Live runs end their streams on their own queue, through this engine.
    LiveRecognizer::settle();
    queue_.sync([this] {
        if (loaded_) backend_->unload();
    });
    liveQueue_.sync([this] {
        if (liveBackend_ && liveLoaded_) liveBackend_->unload();
    });
}

void WhisperEngine::logFilter(SpeechModelBackend::LogLevel level, const char* text) {
    if (static_cast<int>(level) < 3 || !text) return;
    const QString trimmed = QString::fromUtf8(text).trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QLatin1String("Core ML"))) return;
    Log::write("whisper: " + trimmed);
}

bool WhisperEngine::isWarm() const {
    std::lock_guard<std::mutex> g(warmLock_);
    return resident_;
}

std::optional<QString> WhisperEngine::lastUnloadRequest() const {
    std::lock_guard<std::mutex> g(warmLock_);
    return lastUnloadRequest_;
}

std::optional<QString> WhisperEngine::lastError() const {
    std::lock_guard<std::mutex> g(warmLock_);
    return lastError_;
}

QString WhisperEngine::modelPath() const { return backend_->modelPath(); }
bool WhisperEngine::modelIsInstalled() const { return backend_->modelPresent(); }
QStringList WhisperEngine::decodableLanguages() const { return backend_->languages(); }
QString WhisperEngine::modelPackage() const { return backend_->modelPackage(); }

std::optional<WhisperEngine::Failure> WhisperEngine::loadLocked() {
    if (loaded_) return std::nullopt;
    const QString path = backend_->modelPath();
    auto fail = [&](Failure::Kind kind) {
        Failure f(kind, path);
        std::lock_guard<std::mutex> g(warmLock_);
        lastError_ = f.errorDescription();
        return f;
    };
    if (!backend_->modelPresent()) return fail(Failure::Kind::modelMissing);
    QElapsedTimer clock;
    clock.start();
    if (!backend_->load()) return fail(Failure::Kind::loadFailed);
    loaded_ = true;
    {
        std::lock_guard<std::mutex> g(warmLock_);
        resident_ = true;
        lastError_.reset();
    }
    // Named by the recogniser that serves: whisper's, or pocketsphinx in its stead.
    const QString arithmetic = backend_->arithmetic();
    Log::write(backend_->recogniser() +
               QString::asprintf(": model loaded in %.2fs (cpu", static_cast<double>(clock.nsecsElapsed()) / 1e9) +
               (arithmetic.isEmpty() ? QString() : ", " + arithmetic) + ") from " + path);
    touchIdleTimer();
    return std::nullopt;
}

std::optional<WhisperEngine::Failure> WhisperEngine::warm() {
    std::optional<Failure> result;
    queue_.sync([&] { result = loadLocked(); });
    return result;
}

void WhisperEngine::unload(const QString& reason) {
    unloadStep(reason);
    if (liveBackend_) unloadLive();
}

void WhisperEngine::end() {
    backend_->interrupt();
    if (liveBackend_) liveBackend_->interrupt();
    unload();
}

// The idle timer and the sleep observer call this under the life lock, which
// the main thread takes too: it must not wait for a decode to end.
void WhisperEngine::requestUnload(const QString& reason) {
    {
        std::lock_guard<std::mutex> g(warmLock_);
        lastUnloadRequest_ = reason;
    }
    // The destructor drains both queues after it has cleared the life, so
    // the engine outlives these.
    queue_.async([this, reason] { unloadStep(reason); });
    if (liveBackend_) liveQueue_.async([this] { unloadLive(); });
}

void WhisperEngine::unloadLive() {
    liveQueue_.sync([&] {
        if (!liveLoaded_) return;
        liveBackend_->unload();
        liveLoaded_ = false;
    });
}

std::optional<WhisperEngine::Failure> WhisperEngine::loadLiveLocked() {
    if (!liveBackend_) return loadLocked();
    if (liveLoaded_) return std::nullopt;
    if (!liveBackend_->modelPresent()) return Failure(Failure::Kind::modelMissing, liveBackend_->modelPath());
    if (!liveBackend_->load()) return Failure(Failure::Kind::loadFailed, liveBackend_->modelPath());
    liveLoaded_ = true;
    return std::nullopt;
}

void WhisperEngine::unloadStep(const QString& reason) {
    queue_.sync([&] {
        {
            std::lock_guard<std::mutex> g(warmLock_);
            lastUnloadRequest_ = reason;
        }
        if (!loaded_) return;
        backend_->unload();
        loaded_ = false;
        {
            std::lock_guard<std::mutex> g(warmLock_);
            resident_ = false;
        }
        Log::write("whisper: model unloaded (" + reason + ")");
    });
}

// Re-armed after each load and each successful decode. An unload does not
// cancel it: a timer that fires later only records "idle".
void WhisperEngine::touchIdleTimer() {
    std::weak_ptr<Life> weak = life_;
    const double seconds = idleTimeout_;
    MainQueue::async([weak, seconds] {
        Life::with(weak, [weak, seconds](WhisperEngine& e) {
            e.idleTimer_.reset();
            e.idleTimer_ = makeIdleTimer(seconds, &MainQueue::async, [weak] {
                GlobalQueue::async([weak] { Life::with(weak, [](WhisperEngine& eng) { eng.unloadIfIdle(); }); });
            });
        });
    });
}

void WhisperEngine::unloadIfIdle() {
    bool inUse = decodesUnderWay_.load() > 0;
    {
        std::lock_guard<std::mutex> g(headLock_);
        inUse = inUse || streamOpen_;
    }
    // A long take on a busy machine can be decoded for longer than the
    // time-out: unloaded between its stream's end and its own decode, it
    // was decoded again from the start.
    if (inUse || usedWithin(idleTimeout_)) {
        touchIdleTimer();
        return;
    }
    requestUnload(QStringLiteral("idle"));
}

WhisperEngine::Clock::time_point WhisperEngine::idleDeadline(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::unique_ptr<WallClockTimer> WhisperEngine::makeIdleTimer(double seconds, WallClockTimer::Poster queue,
                                                             std::function<void()> handler) {
    return std::make_unique<WallClockTimer>(idleDeadline(seconds), std::move(queue), std::move(handler));
}
