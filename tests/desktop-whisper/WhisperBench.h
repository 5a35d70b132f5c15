// What the whisper desktop tests share: the model's presence, a recording
// played in through SDL's disk microphone at the pace of speech, mousepad as
// the field, and a dictation controller with the real recogniser.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <optional>
#include <unistd.h>

#include "core/Log.h"
#include "desktop/Desktop.h"
#include "dictation/DictationController.h"
#include "dictation/FieldAccess.h"
#include "dictation/HistoryStore.h"
#include "platform/audio/AudioFile.h"
#include "platform/files/UserDefaults.h"
#include "recognition/WhisperEngine.h"
#include "recognition/WhisperProcessBackend.h"
#include "support/DiskMicrophone.h"
#include "support/TempDir.h"

namespace whisper_desktop {

// How long a take may take to land. A whisper decode on a loaded machine, on
// the slower of the two int8 back ends (MKL on a processor not Intel's), can
// take minutes; the wait ends as soon as the take lands.
constexpr int kDecodeWait = 300;

inline bool installed() {
    return WhisperProcessBackend::installedAt(WhisperProcessBackend::defaultModelFolder(),
                                              WhisperProcessBackend::defaultPython());
}

// What the disk driver plays in as the microphone. False when it cannot be written.
inline bool writeMicrophone(const std::vector<float>& speech16k, const QString& path) {
    return diskmicrophone::write(speech16k, path);
}

struct Mousepad {
    QTemporaryDir dir;
    QString file = dir.path() + "/note.txt";
    QProcess process;

    Mousepad() {
        QFile(file).open(QIODevice::WriteOnly);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start("mousepad", {"--disable-server", file});
    }
    ~Mousepad() {
        process.kill();
        process.waitForFinished(5000);
    }
    bool focused() {
        return desktop::waitUntil([&] { return desktop::activeWindowPid() == pid_t(process.processId()); }, 30);
    }
    // The document as mousepad saves it, once it holds text: the paste may
    // land after the first save.
    QString saved() {
        QString text;
        desktop::waitUntil(
            [&] {
                desktop::pressKey("s", {"Control_L"});
                return desktop::waitUntil(
                    [&] {
                        QFile f(file);
                        if (!f.open(QIODevice::ReadOnly)) return false;
                        text = QString::fromUtf8(f.readAll()).trimmed();
                        return !text.isEmpty();
                    },
                    1.5);
            },
            20);
        return text;
    }
};

struct Bench {
    TempDir home;
    WhisperEngine whisper;
    HistoryStore history{QStringLiteral("dictationHistory"), 20,
                         std::make_shared<UserDefaults>(home.file(QStringLiteral("defaults.plist")))};
    DictationController controller{history, whisper};
    std::vector<QString> errors;

    explicit Bench(const QStringList& languages) {
        FieldAccess::system() = FieldAccess::accessibility();
        Prefs prefs;
        for (const QString& code : languages) prefs.languages.push_back(LanguagePref{code, Provider::apple, QString()});
        prefs.languagesConfirmed = true;
        controller.prefs = [prefs] { return prefs; };
        controller.onError = [this](const QString& m) { errors.push_back(m); };
    }
    ~Bench() { controller.disarm(); }

    // Arms dictation with the model loaded and holds the voice key through
    // the microphone; where the log stood before the take.
    qint64 dictate(double longest = 120) {
        EXPECT_TRUE(controller.arm());
        EXPECT_TRUE(whisper.warm() == std::nullopt);
        const qint64 logFrom = QFile(Log::url()).size();
        holdThroughTheMicrophone(longest);
        return logFrom;
    }

    // Holds the voice key until this process's disk microphone has read
    // its file to the end: a loaded machine starts the recording late.
    void holdThroughTheMicrophone(double longest = 120) {
        desktop::keyDown("Alt_R");
        EXPECT_TRUE(desktop::waitUntil([&] { return controller.isTakeActive(); }, 30));
        const QString microphone = QFile::decodeName(qgetenv("SDL_DISKAUDIOFILEIN"));
        EXPECT_TRUE(desktop::waitUntilReadToEnd(::getpid(), microphone, longest)) << microphone.toStdString();
        desktop::keyUp("Alt_R");
    }
};

// Recorded once the test's environment is set, before the model loads.
inline void useWhisperAtThePaceOfSpeech(const QString& microphone) {
    qputenv("QUORLINE_RECOGNISER", "whisper");
    qunsetenv("SDL_DISKAUDIODELAY");
    qputenv("SDL_DISKAUDIOFILEIN", microphone.toLocal8Bit());
}

// The microphone of the takes that follow plays `speech`.
inline bool playIn(const std::vector<float>& speech, const QTemporaryDir& dir) {
    if (!writeMicrophone(speech, dir.path() + "/mic.raw")) return false;
    useWhisperAtThePaceOfSpeech(dir.path() + "/mic.raw");
    return true;
}

// A read-book sentence of pocketsphinx-testdata, at 16 kHz.
inline std::optional<std::vector<float>> librivox(const char* id) {
    return AudioFile::readMono(
        QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-%1.wav")
            .arg(id),
        16000);
}

// A text spoken by espeak-ng's voice for the language, at 16 kHz.
inline std::optional<std::vector<float>> spoken(const char* voice, const QString& text, const QString& folder) {
    const QString wav = folder + "/" + voice + ".wav";
    if (QProcess::execute("espeak-ng", {"-v", voice, "-s", "130", "-w", wav, text}) != 0) return std::nullopt;
    return AudioFile::readMono(wav, 16000);
}

// The log written since `from`.
inline QString logSince(qint64 from) {
    QFile log(Log::url());
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from)) return {};
    return QString::fromUtf8(log.readAll());
}

// The words of a text, lower case, without punctuation.
inline QStringList wordsOf(const QString& text) {
    QStringList out;
    for (const QString& w :
         text.toLower().split(QRegularExpression(QStringLiteral("[^\\p{L}\\p{N}']+")), Qt::SkipEmptyParts))
        out << w;
    return out;
}

}  // namespace whisper_desktop
