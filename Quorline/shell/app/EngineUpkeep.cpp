// Looking after the speech engine and the dictation model without being
// asked: the version change, the early model fetch, the first-run install,
// the voice prefetches, the one-time move to natural voices and the engine's
// status in the panel. There is no launch agent on this platform, so its
// refresh branch is never taken.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <thread>

#include "core/Constants.h"
#include "core/L10n.h"
#include "core/Log.h"
#include "core/PrefsStore.h"
#include "platform/files/BoundedRead.h"
#include "platform/process/Http.h"
#include "platform/queues/GlobalQueue.h"
#include "reading/Reader.h"
#include "recognition/WhisperModel.h"
#include "shell/Updater.h"
#include "shell/app/AppDelegate.h"
#include "synthesis/EngineHttp.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/EngineSettings.h"
#include "synthesis/Supervisor.h"
#include "synthesis/TTSClient.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoicePartners.h"

namespace {

// None means BoundedRead gave nothing. Bytes that are not valid UTF-8 do not fail: they turn into
// replacement characters.
std::optional<QString> readText(const QString& path) {
    // A version line or a setup script: a few kilobytes.
    const auto bytes = BoundedRead::regularFile(path, 1 << 20);
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(*bytes);
}

}  // namespace

// Reads the number out of the script's text without running it. The key must stand at the very
// start of a line, so an indented or exported assignment is not seen.
std::optional<qint64> AppDelegate::wantedEngineEnv(const QString& setupScript) {
    static const QLatin1String key("ENGINE_ENV_VERSION=");
    for (const QString& line : setupScript.split('\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(key)) continue;
        const QString rest = line.mid(key.size());
        bool ok = false;
        const qint64 value = rest.toLongLong(&ok);
        // toLongLong() also accepts signs and surrounding spaces, so digits are checked
        // separately: "7" gives 7, while "+7", " 7" and "7" followed by a carriage return give
        // none. An empty rest gives none as well.
        const bool digits =
            !rest.isEmpty() && std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit(); });
        // The first line with the key settles the matter; when its value is malformed or too
        // large, later lines are not tried.
        return ok && digits ? std::optional<qint64>(value) : std::nullopt;
    }
    return std::nullopt;
}

// A rebuild is due when the installed number is below the wanted one. With 7 wanted, "6" and a
// trailing newline gives true, while "7" and "8" give false, so a newer environment is kept.
// Without a script, a readable wanted number or a ready engine, the answer is false.
bool AppDelegate::engineEnvNeedsRebuild(const std::optional<QString>& setupScript, bool engineReady,
                                        const std::optional<QString>& installedVersion) {
    if (!setupScript) return false;
    const auto wanted = wantedEngineEnv(*setupScript);
    if (!wanted || !engineReady) return false;
    bool ok = false;
    const qint64 installed = installedVersion ? installedVersion->trimmed().toLongLong(&ok) : 0;
    // A missing or unreadable version counts as 0, which is older than any positive wanted number.
    return (ok ? installed : 0) < *wanted;
}

// Zero and negative numbers are refused because kill() takes them as process groups or as every
// process it may signal, not as one process.
std::optional<qint32> AppDelegate::pidFromFile(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    bool ok = false;
    const qint32 pid = text->trimmed().toInt(&ok);
    return ok && pid > 0 ? std::optional<qint32>(pid) : std::nullopt;
}

// Acts when the version differs from the one saved at the last run, in either direction. An empty
// saved version means there is nothing to compare with, so the current one is just recorded.
void AppDelegate::reconcileAfterVersionChange() {
    // The "0" keeps an empty version from being saved, which the next launch would take for a
    // first run.
    const QString current = Updater::runningVersion().isEmpty() ? QStringLiteral("0") : Updater::runningVersion();
    if (current == prefs_.lastRunVersion) return;
    const QString previous = prefs_.lastRunVersion;
    prefs_.lastRunVersion = current;
    PrefsStore::save(prefs_);
    if (previous.isEmpty()) return;
    justUpdated_ = true;
    Log::write(QStringLiteral("version: ") + previous + QStringLiteral(" -> ") + current +
               QStringLiteral(", reconciling engine"));
    // File reads and a possible setup run stay off the main queue. The strong reference keeps the
    // delegate alive until the Home window has been refreshed back on it.
    GlobalQueue::async([self = shared_from_this()] {
        refreshEngineAfterUpdate();
        MainQueue::async([self] { self->refreshHome(); });
    });
}

void AppDelegate::refreshEngineAfterUpdate() {
    // The old engine keeps the old server script loaded: stop it, and the
    // next reading starts the new one. A stale pid file may name a process
    // that is not the engine at all, which must never be signalled.
    const QString pidFile = kSupportDir() + QStringLiteral("/tts_server.pid");
    // The number in the file just shows that there is something to look into. The process that
    // gets the signal is the one enginePid() returns, not the number read here.
    if (pidFromFile(readText(pidFile))) {
        if (const auto pid = EngineProcess::enginePid(pidFile)) ::kill(*pid, SIGTERM);
        else Log::write(QStringLiteral("version: the pid file names no engine process, nothing signalled"));
    }
    // Without this marker engineEnvNeedsRebuild() answers no, whatever the two versions say.
    const bool ready = QFileInfo::exists(kSupportDir() + QStringLiteral("/.engine-ready"));
    if (engineEnvNeedsRebuild(readText(kSetupScript()), ready,
                              readText(kSupportDir() + QStringLiteral("/.engine-env-version")))) {
        Log::write(QStringLiteral("version: engine environment stale, re-running setup"));
        Supervisor::shared().install();
    }
}

void AppDelegate::startEarlyModelFetch() {
    if (WhisperModel::isInstalled()) return;
    // The folder must exist before the start: the log is opened inside it, and QProcess does not
    // start a program whose output file cannot be opened.
    QDir().mkpath(kSupportDir());
    const QString logPath = kSupportDir() + QStringLiteral("/setup.log");
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral("/bin/bash"));
    process->setArguments({kFetchWhisperScript(), kSupportDir()});
    // Both streams append to one file, so neither truncates what the other, or an earlier run, has
    // written.
    process->setStandardOutputFile(logPath, QIODevice::Append);
    process->setStandardErrorFile(logPath, QIODevice::Append);
    // The fetch can end before launching has finished or after the delegate is gone, so Home is
    // refreshed only when the delegate still exists and has launched.
    QObject::connect(process.get(), &QProcess::finished, [weak = weak_from_this()](int status, QProcess::ExitStatus) {
        Log::write(QStringLiteral("dictation model: early fetch ended (status %1)").arg(status));
        if (auto self = weak.lock(); self && self->launched_) self->refreshHome();
    });
    process->start();
    // Blocks the caller for at most five seconds. On failure the local pointer deletes the process
    // and earlyFetch_ stays as it was.
    if (!process->waitForStarted(5000)) {
        Log::write(QStringLiteral("dictation model: early fetch could not start — ") + process->errorString());
        return;
    }
    // Deleting a running QProcess kills its program, so the member has to own it for as long as
    // the fetch runs.
    earlyFetch_ = std::move(process);
    Log::write(QStringLiteral("dictation model: early fetch started"));
}

// The engine is prepared for reading only after an install that succeeded, but the voice list and
// Home are refreshed either way, so a failed install shows there too.
void AppDelegate::startFirstRunSetupIfNeeded() {
    if (Supervisor::shared().isInstalled()) return;
    GlobalQueue::async([self = shared_from_this()] {
        if (Supervisor::shared().install()) Supervisor::shared().prepareReading();
        MainQueue::async([self] {
            VoiceCatalog::shared().refresh();
            self->refreshHome();
        });
    });
}

// The first reading after launch would otherwise wait for the engine to
// start and its voice to load: the engine starts now (it sleeps while idle)
// and warms the voice in its settings, the user's own, without a sound. An
// engine still running from the last launch put its voices away at Quit: it
// is asked to load that voice as its start would.
void AppDelegate::startEngineAtLaunch() {
    if (!Supervisor::shared().isInstalled()) return;  // the first-run setup starts it when done
    GlobalQueue::async([] {
        // Asked before prepareReading(), since afterwards an engine that was just started could no
        // longer be told from one that was running already.
        const bool running = TTSClient::isUp();
        if (!Supervisor::shared().prepareReading()) return;
        if (!running) {
            Log::write(QStringLiteral("engine: started at launch"));
            return;
        }
        TTSClient::warmVoice();
        Log::write(QStringLiteral("engine: found running at launch, its voice loading"));
    });
}

// Asks the engine once for the supertonic model, when mixed text is to use one voice or when a
// language uses a supertonic voice. engineStatus() and voiceCatalogChanged() both call this
// repeatedly, and supertonicPrefetchRequested_ turns the repeats into nothing.
void AppDelegate::prefetchSupertonicIfNeeded() {
    if (supertonicPrefetchRequested_ || !Supervisor::shared().isInstalled()) return;
    const bool wanted = prefs_.oneVoiceForMixes ||
                        std::any_of(prefs_.languages.begin(), prefs_.languages.end(),
                                    [](const LanguagePref& l) { return l.provider == Provider::supertonic; });
    if (!wanted) return;
    Http::Request request;
    request.method = QStringLiteral("POST");
    request.url = EngineHttp::url(QStringLiteral("/models/supertonic/prefetch"));
    request.timeout = 30;
    // Checked before the flag is set, so an unusable address does not block a later attempt.
    if (!Http::isValidUrl(request.url)) return;
    supertonicPrefetchRequested_ = true;
    EngineHttp::send(request, [weak = weak_from_this()](const Http::Response& reply) {
        if (!reply.transportFailed && !reply.body.isEmpty()) {
            Log::write(QStringLiteral("supertonic prefetch: ") + QString::fromUtf8(reply.body));
            return;
        }
        // No answer, or an empty one, takes the request back so that the next call tries again.
        // The flag is changed on the main queue, not wherever the reply arrives.
        MainQueue::async([weak] {
            if (auto self = weak.lock()) self->supertonicPrefetchRequested_ = false;
        });
    });
}

// Fetches the partner voices still missing, one batch at a time. The batch is marked as requested
// before it starts, and the voices that did not arrive are unmarked afterwards.
void AppDelegate::prefetchKokoroVoicesIfNeeded() {
    if (kokoroVoicePrefetching_ || QDateTime::currentDateTimeUtc() < kokoroVoicePrefetchPausedUntil_ ||
        !Supervisor::shared().isInstalled())
        return;
    const QStringList missing = VoicePartners::missing(prefs_.languages, kokoroVoicesRequested_);
    if (missing.isEmpty()) return;
    kokoroVoicePrefetching_ = true;
    for (const QString& id : missing) kokoroVoicesRequested_.insert(id);
    VoicePartners::fetch(missing, weakly([missing](AppDelegate& self, const QStringList& fetched) {
                             self.kokoroVoicePrefetching_ = false;
                             QStringList failed;
                             // If a, b and c were asked for and only a came, then b and c are
                             // unmarked, the next fetch waits 600 seconds, and the voice list is
                             // refreshed for the sake of a. Without the pause, the next call from
                             // engineStatus() would ask for b and c again at once.
                             for (const QString& id : missing)
                                 if (!fetched.contains(id)) failed << id;
                             for (const QString& id : failed) self.kokoroVoicesRequested_.remove(id);
                             if (!failed.isEmpty())
                                 self.kokoroVoicePrefetchPausedUntil_ = QDateTime::currentDateTimeUtc().addSecs(600);
                             if (!fetched.isEmpty()) VoiceCatalog::shared().refresh();
                         }));
}

void AppDelegate::pullEngineSettings() {
    EngineSettings::pull(prefs_, weakly([](AppDelegate& self, const Prefs& pulled) {
                             // Starts from the preferences as they are now, not as they were when
                             // the pull began, and takes over just voice and speed, so other
                             // changes made in the meantime survive.
                             Prefs next = self.prefs_;
                             next.voice = pulled.voice;
                             next.speed = pulled.speed;
                             self.apply(next, false);
                         }));
}

// Settles a voice asked for at launch. launchVoice_ holds the request until the voice is found or
// the engine's own fresh list turns out not to have it; until then each call from
// voiceCatalogChanged() tries again.
void AppDelegate::takeLaunchVoice() {
    const VoiceCatalog& catalog = VoiceCatalog::shared();
    if (!launchVoice_) return;
    const QString id = *launchVoice_;
    if (catalog.contains(id)) {
        // Cleared before the voice is applied, so a catalogue change that follows from applying it
        // finds no request left. `id` is a copy and outlives the reset.
        launchVoice_.reset();
        return applyVoice(id);
    }
    // Said on the terminal this instance was started from too.
    const auto sayOnTerminal = [](const QString& said) {
        const QByteArray line = (QStringLiteral("Quorline: ") + said).toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    };
    // Until the engine itself has answered, its voices are not known. With
    // none known yet (a first start installs them) that may take a while:
    // the terminal hears at once why nothing is said of the voice.
    if (!catalog.hasEngineVoices() || catalog.listIsCached()) {
        // The notice is given once, however often the catalogue changes while waiting. With a
        // cached list that has engine voices but not this one, the wait is silent.
        if (!catalog.hasEngineVoices() && !launchVoiceWaitSaid_) {
            launchVoiceWaitSaid_ = true;
            const QString said =
                QStringLiteral("the voice \"%1\" is not installed yet; it is looked for once the voices are.").arg(id);
            Log::write(QStringLiteral("launch: ") + said);
            sayOnTerminal(said);
        }
        return;
    }
    launchVoice_.reset();
    // The saved voice is put back only if the requested one is still in the preferences; a voice
    // chosen since then is left alone.
    if (prefs_.voice == id) {
        Prefs next = prefs_;
        next.voice = voiceBeforeLaunch_;
        apply(next, true);
    }
    const QString said = QStringLiteral("no voice \"%1\" is installed; the saved voice stays.").arg(id);
    Log::write(QStringLiteral("launch: ") + said);
    sayOnTerminal(said);
}

// Runs the steps that depend on the voice list. The launch voice is settled first and the pickers
// are synced last, so they show what the earlier steps changed.
void AppDelegate::voiceCatalogChanged() {
    takeLaunchVoice();
    const auto& catalog = VoiceCatalog::shared();
    const bool supertonicListed =
        std::any_of(catalog.capabilities().begin(), catalog.capabilities().end(), [](const auto& cap) {
            return std::any_of(cap.voices.begin(), cap.voices.end(),
                               [](const VoiceOption& v) { return v.provider == Provider::supertonic; });
        });
    // Happens once, after supertonic voices first appear in the list. The mark is set even when no
    // language was moved, so a system voice chosen later is not replaced.
    if (!prefs_.naturalVoicesAdopted && supertonicListed) {
        // The changes are gathered in a copy and applied together, so there is one apply() for all
        // languages.
        Prefs copy = prefs_;
        for (LanguagePref& language : copy.languages) {
            if (language.provider != Provider::apple) continue;
            const auto cap = std::find_if(catalog.capabilities().begin(), catalog.capabilities().end(),
                                          [&](const auto& c) { return c.code == language.code; });
            // A language keeps its system voice when the catalogue does not know it or itself
            // prefers that provider; the same goes when the preferred provider has no usable voice
            // for it.
            if (cap == catalog.capabilities().end() || cap->preferred == Provider::apple) continue;
            const auto usable = cap->usableVoices();
            const auto voice = std::find_if(usable.begin(), usable.end(),
                                            [&](const VoiceOption& v) { return v.provider == cap->preferred; });
            if (voice == usable.end()) continue;
            Log::write(QStringLiteral("voices: ") + language.code + " " + language.voice + " -> " + voice->id +
                       QStringLiteral(" (natural voice now available)"));
            // Replaced after the log line, which still needs the old voice's name.
            language = LanguagePref{language.code, cap->preferred, voice->id};
        }
        copy.naturalVoicesAdopted = true;
        apply(copy, true);
    }
    // Both prefetches look at the providers in the preferences, so they come after the move above.
    prefetchSupertonicIfNeeded();
    prefetchKokoroVoicesIfNeeded();
    syncVoicePickers();
}

// Readiness work comes before the panel check, so voices and models are looked after even while
// there is no panel to show the status.
void AppDelegate::engineStatus(const std::optional<QString>& status) {
    const EngineState reading = Supervisor::shared().reading();
    if (reading.isReady()) {
        VoiceCatalog::shared().refreshIfMissingEngineVoices();
        prefetchSupertonicIfNeeded();
        prefetchKokoroVoicesIfNeeded();
    }
    if (!panel_) return;
    // While the install runs and the built-in voice is reading, the given status is replaced by a
    // fixed sentence and the busy text is set to none.
    if (reading.kind() == EngineState::Case::installing && reader_ && reader_->usingBuiltInVoice()) {
        panel_->setBusy(std::nullopt);
        panel_->setStatus(L(QStringLiteral("System voice for now. The natural voice is still downloading.")));
        return;
    }
    panel_->setStatus(status);
    panel_->setBusy(status);
}
