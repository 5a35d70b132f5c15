// The dictation controller on a scripted recogniser: takes of real speech
// played in as the microphone, detection passes while the key is held, and
// the two faults of a CPU decoder that is slower than the user: a delayed
// settling must not give a newer take the language heard in an older one,
// and the settling watchdog must not clear the working state while the
// take's work is still queued or under way.
#include <gtest/gtest.h>

#include <QFile>
#include <atomic>

#include "core/L10n.h"
#include "core/Log.h"
#include "dictation/DictationController.h"
#include "dictation/HistoryStore.h"
#include "platform/audio/AudioFile.h"
#include "platform/queues/RunLoop.h"
#include "recognition/ScriptedSpeechBackend.h"
#include "support/TempDir.h"

namespace {

QString speech(const char* id) {
    return QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-") +
           QString::fromLatin1(id) + ".wav";
}

bool waitUntil(const std::function<bool()>& done, double seconds) {
    for (int i = 0; i < int(seconds / 0.02) && !done(); ++i) RunLoop::spin(0.02);
    return done();
}

QString logSince(qint64 from) {
    QFile f(Log::url());
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) return {};
    return QString::fromUtf8(f.readAll());
}

struct Landing {
    QString text, language;
};

struct Rig {
    TempDir home{QStringLiteral("quorline-controller-")};
    ScriptedSpeechBackend* backend;
    WhisperEngine whisper;
    HistoryStore history{QStringLiteral("dictationHistory"), 20, nullptr};
    LiveTyper::Sink field{false};
    std::unique_ptr<DictationController> controller;
    std::vector<Landing> landings;
    std::vector<QString> events;
    Prefs prefs;

    explicit Rig(const QStringList& languages)
        : backend(new ScriptedSpeechBackend()),
          whisper(NotificationCenter::shared(), std::unique_ptr<SpeechModelBackend>(backend)) {
        {
            std::lock_guard g(backend->lock);
            backend->script.languages = languages;
            backend->script.fallback =
                std::vector<SpeechModelBackend::Segment>{ScriptedSpeechBackend::said("Hello there.")};
        }
        prefs.liveTyping = false;
        prefs.languages.clear();
        for (const QString& code : languages) prefs.languages.push_back(LanguagePref{code, Provider::apple, QString()});
        controller = std::make_unique<DictationController>(history, whisper);
        controller->prefs = [this] { return prefs; };
        controller->simulatedField = &field;
        controller->onDryRun = [this](const QString& text, const QString& language,
                                      const std::optional<DictationController::Parts>&) {
            landings.push_back({text, language});
            events.push_back(QStringLiteral("result"));
        };
        controller->onSettling = [this](bool on) { events.push_back(on ? "settling+" : "settling-"); };
        controller->onError = [this](const QString& m) { events.push_back("error " + m); };
    }
    ~Rig() { controller.reset(); }

    // The first `seconds` of a recording as a WAV of its own.
    QString cut(const char* id, double seconds) {
        auto samples = AudioFile::readMono(speech(id), 16000);
        EXPECT_TRUE(samples);
        samples->resize(std::min(samples->size(), size_t(seconds * 16000)));
        const QString path = home.file(QString::fromLatin1(id) + QString::number(seconds) + ".wav");
        EXPECT_TRUE(AudioFile::writeWAV(path, PCMBuffer::mono(*samples, 16000)));
        return path;
    }
    void press(const QString& file) {
        controller->setSimulatedAudio(file);
        controller->directPress();
        ASSERT_TRUE(controller->isTakeActive());
    }
    void holdThrough(const QString& file) {
        press(file);
        ASSERT_TRUE(waitUntil([&] { return controller->simulatedAudioDelivered(); }, 30));
        controller->directRelease();
    }
    // Once the slow decode under way has begun, the decodes after it are quick.
    void onceDecodingMakeDecodesQuick() {
        ASSERT_TRUE(waitUntil(
            [&] {
                std::lock_guard g(backend->lock);
                return !backend->script.asked.empty();
            },
            30));
        std::lock_guard g(backend->lock);
        backend->script.decodeSeconds = 0;
    }
};

}  // namespace

TEST(DictationController, APassHeardWhileTheKeyIsHeldDecidesTheTakesLanguage) {
    Rig rig({"fr", "de"});
    {
        std::lock_guard g(rig.backend->lock);
        rig.backend->script.probabilities = std::map<QString, float>{{"fr", 0.03f}, {"de", 0.97f}};
    }
    const qint64 from = QFile(Log::url()).size();
    rig.holdThrough(speech("0880"));
    ASSERT_TRUE(waitUntil([&] { return rig.landings.size() == 1; }, 30)) << logSince(from).toStdString();
    EXPECT_EQ(rig.landings[0].language, QStringLiteral("de"));
    const QString log = logSince(from);
    // The first pass at 1 s heard de; the take needed no detection at release.
    EXPECT_TRUE(log.contains(QStringLiteral("whisper: language de"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("re-detected at commit"))) << log.toStdString();
    EXPECT_EQ(rig.field.text, QStringLiteral("Hello there."));
}

TEST(DictationController, ADelayedSettlingNeverGivesANewerTakeTheLanguageOfAnOlderOne) {
    Rig rig({"fr", "de"});
    // Take A (1.9 s) is heard as fr only when it is detected whole at its
    // release; the passes of take B hear de. Until A is released nothing is heard.
    std::atomic<bool> listening{false};
    {
        std::lock_guard g(rig.backend->lock);
        rig.backend->script.detect = [&listening](int count) -> std::optional<std::map<QString, float>> {
            if (count >= 28000 && count <= 38000) return std::map<QString, float>{{"fr", 0.97f}, {"de", 0.03f}};
            if (!listening) return std::nullopt;
            return std::map<QString, float>{{"fr", 0.03f}, {"de", 0.97f}};
        };
        rig.backend->script.decodeSeconds = 6;
    }
    const QString a = rig.cut("0890", 1.9);
    const qint64 from = QFile(Log::url()).size();

    // Take Z keeps the work queue busy (a slow decode), so A settles late.
    rig.holdThrough(speech("0880"));
    rig.onceDecodingMakeDecodesQuick();
    rig.holdThrough(a);
    listening = true;
    rig.press(speech("0920"));
    // B holds the key until A's settling has detected A again at last.
    ASSERT_TRUE(waitUntil([&] { return logSince(from).contains(QStringLiteral("re-detected at commit — fr")); }, 40))
        << logSince(from).toStdString();
    rig.controller->directRelease();

    ASSERT_TRUE(waitUntil([&] { return rig.landings.size() == 3; }, 40)) << logSince(from).toStdString();
    EXPECT_EQ(rig.landings[1].language, QStringLiteral("fr"));
    EXPECT_EQ(rig.landings[2].language, QStringLiteral("de")) << logSince(from).toStdString();
}

TEST(DictationController, TheWatchdogWaitsForADecodeOfTheSameTakeStillRunning) {
    Rig rig({"en"});
    ASSERT_FALSE(rig.whisper.warm());  // warm: the watchdog would otherwise clear at its first check
    {
        std::lock_guard g(rig.backend->lock);
        rig.backend->script.decodeSeconds = 7;
    }
    const qint64 from = QFile(Log::url()).size();
    rig.holdThrough(speech("0880"));
    ASSERT_TRUE(waitUntil([&] { return rig.events.size() >= 3; }, 40)) << logSince(from).toStdString();
    EXPECT_EQ(rig.events, (std::vector<QString>{"settling+", "result", "settling-"}));
    EXPECT_FALSE(logSince(from).contains(QStringLiteral("no outcome")));
    EXPECT_TRUE(rig.controller->settlingTakes().empty());
}

// A take released while the one before it is still decoded waits its turn
// on the work queue: its working state stays until it has landed, and the
// watchdog says nothing of it (it once cleared it five seconds in).
TEST(DictationController, TheWatchdogWaitsForATakeQueuedBehindAnotherStillDecoding) {
    Rig rig({"en"});
    ASSERT_FALSE(rig.whisper.warm());
    {
        std::lock_guard g(rig.backend->lock);
        rig.backend->script.decodeSeconds = 8;
    }
    const QString b = rig.cut("0890", 1.0);
    const qint64 from = QFile(Log::url()).size();
    rig.holdThrough(speech("0880"));
    rig.onceDecodingMakeDecodesQuick();
    rig.holdThrough(b);
    ASSERT_TRUE(waitUntil([&] { return rig.landings.size() == 2 && rig.controller->settlingTakes().empty(); }, 40))
        << logSince(from).toStdString();
    EXPECT_EQ(QStringList(rig.events.begin(), rig.events.end()).join(u' ').toStdString(),
              "settling+ result result settling-");
    EXPECT_FALSE(logSince(from).contains(QStringLiteral("no outcome"))) << logSince(from).toStdString();
}

TEST(DictationControllerEngine, TheContextIsCutTheWayContextPromptingCutsIt) {
    // The engine's own cut takes a bare tail of words; the controller hands
    // it context prompting's, which keeps whole sentences first.
    Rig rig({QStringLiteral("en")});
    ASSERT_TRUE(rig.whisper.fitContext);
    const auto words = [](const QString& t) { return int(t.split(u' ', Qt::SkipEmptyParts).size()); };
    const QString context = QStringLiteral("The first sentence is long enough. The second one is short.");
    EXPECT_EQ(rig.whisper.fitContext(context, 6, words), ContextPrompt::fit(context, 6, words));
}

TEST(DictationControllerEngine, WithoutTheModelATakeIsRefusedNamingWhatToInstall) {
    Rig rig({QStringLiteral("en")});
    {
        std::lock_guard g(rig.backend->lock);
        rig.backend->script.present = false;
    }
    rig.controller->setSimulatedAudio(speech("0930"));
    rig.controller->directPress();
    ASSERT_TRUE(waitUntil([&] { return !rig.events.empty(); }, 5));
    EXPECT_EQ(
        rig.events.front(),
        "error " + L(QStringLiteral("Dictation needs a speech model: install the %@ package, then dictate again."),
                     rig.whisper.modelPath()));
    EXPECT_FALSE(rig.events.front().contains(QStringLiteral("download")));
}
