// quorline-installed-app-check ROOT speech|main
//
// Runs the Quorline installed under ROOT (ROOT/usr/bin/Quorline) as a user
// does, on the desktop bed: agrees to its terms, closes onboarding, holds the
// voice key with XTest while SDL's disk microphone plays a recording, and
// reads the field the words land in. With the speech package ("speech") the
// take is whisper's, cased and with its end mark, and a reading in the
// default English voice is spoken by the Kokoro model with its words
// highlighted in turn; with the main
// package alone ("main") pocketsphinx serves and Settings' Dictation pane
// says what the speech package gives. Prints "ok"/"FAIL" per check and
// exits non-zero on a failure.
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

#include "desktop/Desktop.h"
#include "platform/atspi/AccessibleTree.h"
#include "platform/audio/AudioFile.h"
#include "platform/x11/X11ErrorTrap.h"

namespace {

int failures = 0;

bool check(bool ok, const QString& what, const QString& detail = {}) {
    std::printf("%s %s%s\n", ok ? "ok  " : "FAIL", qPrintable(what), ok || detail.isEmpty() ? "" : qPrintable(": " + detail));
    std::fflush(stdout);
    if (!ok) ++failures;
    return ok;
}

QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// "label:   value" lines of --paths.
QString pathsValue(const QString& paths, const QString& label) {
    const QRegularExpression line("^" + QRegularExpression::escape(label) + ":\\s+(.*)$",
                                  QRegularExpression::MultilineOption);
    return line.match(paths).captured(1);
}

// What the disk driver plays in as the microphone: 48 kHz mono floats, a
// little silence, the recording, then silence. Its speech's length in seconds.
double writeMicrophone(const QString& wav, const QString& path) {
    const auto samples = AudioFile::readMono(wav, 48000);
    if (!samples) return 0;
    std::vector<float> all(48000 / 4, 0.0f);
    all.insert(all.end(), samples->begin(), samples->end());
    all.resize(all.size() + 48000, 0.0f);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 0;
    f.write(reinterpret_cast<const char*>(all.data()), qint64(all.size() * sizeof(float)));
    return double(samples->size()) / 48000.0;
}

std::optional<desktop::WindowId> windowOf(pid_t pid, const QString& title) {
    for (auto w : desktop::windowsOf(pid))
        if (desktop::windowTitle(w) == title) return w;
    return std::nullopt;
}

// Any text of an element or of those below it that holds `needle`.
bool treeHolds(const AccessibleElement& element, const QString& needle, int depth = 0) {
    for (const char* name : {"AXValue", "AXTitle", "AXDescription"})
        if (const auto text = AccessibleTree::stringAttribute(element, QString::fromLatin1(name));
            text && text->contains(needle))
            return true;
    if (depth > 40) return false;
    if (const auto kids = AccessibleTree::children(element))
        for (const auto& kid : *kids)
            if (treeHolds(kid, needle, depth + 1)) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Only this process is off screen: the programs it starts show on the bed.
    qunsetenv("QT_QPA_PLATFORM");
    // A window that goes while it is looked at is an X error, not the end.
    X11Errors::installHandler();
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ROOT speech|main\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const bool speech = QString::fromLatin1(argv[2]) == QLatin1String("speech");
    const QString program = root + "/usr/bin/Quorline";
    QTemporaryDir scratch;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The microphone plays in at the pace of speech.
    environment.remove(QStringLiteral("SDL_DISKAUDIODELAY"));
    const QString recording = QStringLiteral(
        "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav");
    const double seconds = writeMicrophone(recording, scratch.path() + "/microphone.raw");
    if (!check(seconds > 1, "the recording plays in as the microphone", recording)) return 1;
    environment.insert(QStringLiteral("SDL_DISKAUDIOFILEIN"), scratch.path() + "/microphone.raw");
    // However busy the machine is while the packages are checked, the model
    // is not judged too slow for it: what is checked is that it speaks.
    environment.insert(QStringLiteral("QUORLINE_KOKORO_SLOW_RTF"), QStringLiteral("1000"));

    auto run = [&](const QStringList& arguments, double timeout = 30) {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(program, arguments);
        p.waitForFinished(int(timeout * 1000));
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString paths = run({QStringLiteral("--paths")});
    const QString log = pathsValue(paths, QStringLiteral("log"));
    const QString model = pathsValue(paths, QStringLiteral("whisper model"));
    const QString expectedModel = speech ? root + "/usr/lib/quorline/whisper/models/base"
                                         : QStringLiteral("/usr/share/pocketsphinx/model/en-us");
    check(model == expectedModel, "dictation's model is " + expectedModel, model);

    QProcess quorline;
    quorline.setProcessEnvironment(environment);
    quorline.setProcessChannelMode(QProcess::ForwardedChannels);
    quorline.start(program, {});
    if (!check(quorline.waitForStarted(10000), "the installed Quorline starts")) return 1;
    const pid_t pid = pid_t(quorline.processId());
    auto finish = [&] {
        quorline.terminate();
        if (!quorline.waitForFinished(10000)) quorline.kill();
        std::printf("%d failed\n", failures);
        return failures == 0 ? 0 : 1;
    };
    auto logTail = [&] { return readFile(log).right(3000); };

    // A first start: the terms, then onboarding, closed as a user would.
    const auto terms = desktop::waitForWindow(QStringLiteral("Quorline Licence Terms"), 60);
    if (!check(bool(terms), "the terms window opens", logTail())) return finish();
    desktop::activate(*terms);
    desktop::waitUntil([&] { return desktop::activeWindow() == terms; }, 10);
    desktop::pressKey(QStringLiteral("Return"));
    std::optional<desktop::WindowId> onboarding;
    desktop::waitUntil([&] { return bool(onboarding = windowOf(pid, QStringLiteral("Quorline"))); }, 60);
    if (onboarding) {
        desktop::activate(*onboarding);
        desktop::waitUntil([&] { return desktop::activeWindow() == onboarding; }, 10);
        desktop::pressKey(QStringLiteral("F4"), {QStringLiteral("Alt_L")});
        desktop::waitUntil([&] { return !windowOf(pid, QStringLiteral("Quorline")); }, 10);
    }
    check(desktop::waitUntil([&] { return readFile(log).contains(QStringLiteral("hotkey: event tap active")); }, 60),
          "the voice key is watched", logTail());

    // The voice key held over the recording, into a field of another program.
    {
        desktop::HelperWindow target({"--title", "Dictation Target", "--line-edit", "Notes:"});
        check(desktop::waitUntil([&] { return desktop::activeWindowPid() == target.pid(); }, 20),
              "the dictation target has the focus");
        desktop::keyDown(QStringLiteral("Alt_R"));
        desktop::waitUntil([] { return false; }, seconds + 1.0);
        desktop::keyUp(QStringLiteral("Alt_R"));
        const auto landed = target.waitForLine(QStringLiteral("text Notes: "), 240);
        const QString text = landed ? landed->mid(QStringLiteral("text Notes: ").size()).trimmed() : QString();
        check(text.contains(QStringLiteral("young man"), Qt::CaseInsensitive), "the take lands in the field",
              landed ? text : logTail());
        const QString loaded = "model loaded in";
        check(readFile(log).contains(QRegularExpression(QRegularExpression::escape(loaded) + ".* from " +
                                                        QRegularExpression::escape(expectedModel))),
              "the log names the recogniser's model " + expectedModel, logTail());
        if (speech) {
            check(text.startsWith(QStringLiteral("He was not")) && text.endsWith(u'.'),
                  "whisper's text is cased and has its end mark", text);
        }
    }

    if (speech) {
        // The default English voice reads, spoken by the speech package's
        // Kokoro model, word by word.
        const qint64 before = desktop::audioOutputBytes();
        run({QStringLiteral("--text"),
             QStringLiteral("The quick brown fox jumps over the lazy dog. A second sentence follows it here, "
                            "slowly and clearly, and a third one ends the reading.")});
        std::optional<desktop::WindowId> panel;
        check(desktop::waitUntil([&] { return bool(panel = windowOf(pid, QStringLiteral("Reading"))); }, 60),
              "the reading panel opens", logTail());
        check(desktop::waitUntil(
                  [&] {
                      const qint64 now = desktop::audioOutputBytes();
                      return now != before && now > 48000;
                  },
                  180),
              "the reading plays", logTail());
        const QString support = pathsValue(paths, QStringLiteral("support dir"));
        // The engine's Kokoro helper runs with the speech package's model and
        // speaks the reading.
        const QRegularExpression ready("voice helper kokoro (\\d+) ready with");
        // The English voice the reading settles on (the user's region's).
        const QRegularExpression spoke("spoke \\d+ characters with ([ab][fm]_[a-z]+) \\(kokoro/\\1\\)");
        QString helper;
        check(desktop::waitUntil(
                  [&] {
                      const QString engineLog = readFile(support + "/tts.log");
                      const auto m = ready.match(engineLog);
                      if (m.hasMatch() && helper.isEmpty())
                          helper = readFile("/proc/" + m.captured(1) + "/cmdline").replace(u'\0', u' ');
                      return m.hasMatch() && spoke.match(engineLog).hasMatch();
                  },
                  120),
              "the default English voice is spoken by the Kokoro model", readFile(support + "/tts.log").right(2000));
        check(helper.contains(root + "/usr/lib/quorline/kokoro/venv/bin/python3"),
              "the Kokoro model is the speech package's", helper);
        // Word times: the highlight moves on from the first word it painted.
        const QColor green(214, 243, 68);
        QRect first, later;
        if (panel &&
            check(desktop::waitUntil([&] { return desktop::countColour(desktop::screenshot(panel), green, &first) > 50; }, 60),
                  "a word is highlighted"))
            check(desktop::waitUntil(
                      [&] {
                          return desktop::countColour(desktop::screenshot(panel), green, &later) > 50 &&
                                 later.topLeft() != first.topLeft();
                      },
                      60),
                  "the highlight follows the words' times");
    } else {
        // Settings' Dictation pane says what installing the speech package gives.
        run({QStringLiteral("quorline://settings/Dictation")});
        const auto settings = desktop::waitForWindow(QStringLiteral("Quorline Settings"), 60);
        check(bool(settings), "Settings opens", logTail());
        bool noted = false;
        desktop::waitUntil(
            [&] {
                const auto window = AccessibleTree::focusedWindow(pid);
                return noted = window && treeHolds(*window, QStringLiteral("Installing the package quorline-speech"));
            },
            30);
        check(noted, "Settings says what the speech package gives");
    }
    return finish();
}
