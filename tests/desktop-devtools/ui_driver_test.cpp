// The interface driver as an end-to-end script uses it: the development
// build started with QUORLINE_UI_DRIVER naming a folder, numbered command
// files written there, and the replies read back and held against what the
// desktop really shows.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/Log.h"
#include "core/PrefsStore.h"
#include "desktop/Desktop.h"
#include "platform/audio/AudioFile.h"
#include "platform/files/Bundle.h"
#include "support/TempDir.h"

namespace {

const QString kTermsTitle = QStringLiteral("Quorline Licence Terms");

QString logText() {
    QFile f(Log::url());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString speech(const char* id) {
    return QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-") +
           QString::fromLatin1(id) + ".wav";
}

class UIDriverScript : public ::testing::Test {
protected:
    TempDir temp;
    QString folder = temp.file("driver");
    // The status icon has a tray to sit in, so no notice of a hidden icon
    // takes the focus in the middle of a test.
    desktop::TrayHost tray;
    QProcess app;
    int next = 1;

    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

    // A returning user unless `firstRun`: onboarding opens only on a first run.
    void start(const QStringList& environment = {}, const QStringList& arguments = {}, bool firstRun = false) {
        if (!firstRun) {
            Prefs prefs = PrefsStore::load();
            prefs.hasSeenWelcome = prefs.onboardingDone = true;
            PrefsStore::save(prefs);
        }
        ASSERT_TRUE(tray.running());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORLINE_UI_DRIVER", folder);
        // "NAME=" takes the variable out (an empty SDL_DISKAUDIODELAY would
        // read the microphone at full speed).
        for (const QString& e : environment)
            if (e.endsWith('=')) env.remove(e.chopped(1));
            else env.insert(e.section('=', 0, 0), e.section('=', 1));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(Bundle::executableDir() + "/Quorline", arguments);
        ASSERT_TRUE(app.waitForStarted(10000));
    }

    // Writes the next command file whole (under another name first, as a
    // script should) and waits for its reply.
    void write(const QByteArray& bytes) {
        const QString name = folder + "/cmd." + QString::number(next);
        QFile f(name + ".part");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ASSERT_TRUE(QFile::rename(name + ".part", name));
    }
    QStringList send(const QString& command, double seconds = 60) {
        write(command.toUtf8());
        return reply(next++, seconds);
    }
    QStringList reply(int number, double seconds = 60) {
        const QString name = folder + "/res." + QString::number(number);
        if (!desktop::waitUntil([&] { return QFileInfo::exists(name); }, seconds)) return {};
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QString text = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(text.endsWith('\n'));
        QStringList lines = text.split('\n');
        lines.removeLast();
        return lines;
    }
    // Sends "state" until a line is there.
    bool stateShows(const QString& line, double seconds = 30) {
        return desktop::waitUntil([&] { return send("state").contains(line); }, seconds);
    }
    std::optional<desktop::WindowId> window(const QString& title) const {
        for (auto w : desktop::windowsOf(pid_t(app.processId())))
            if (desktop::windowTitle(w) == title) return w;
        return std::nullopt;
    }
};

TEST_F(UIDriverScript, AnswersStateShotClickAndUnknownCommandsOnTheTermsWindow) {
    start({}, {}, true);
    ASSERT_TRUE(desktop::waitForWindow(kTermsTitle, 60)) << logText().toStdString();
    // The folder the driver made is the user's alone.
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QStringList state = send("state\tignored words");
    ASSERT_GE(state.size(), 5) << logText().toStdString();
    EXPECT_EQ(state.mid(0, 3), QStringList({"ok", "windows=terms", "front=terms"}));
    EXPECT_TRUE(state.contains("control=Agree|enabled")) << state.join('\n').toStdString();
    EXPECT_TRUE(state.contains("control=Quit|enabled"));
    EXPECT_TRUE(state.contains("launched=false"));
    EXPECT_TRUE(state.contains("prefs.acceptedTerms=none"));
    EXPECT_TRUE(state.contains("accessibility.trusted=true"));

    // Word counts that no command takes.
    for (const QString& command : {QString("shot"), QString("click\tAgree\t1\tmore"), QString("key\tread\tmore"),
                                   QString("key"), QString("hold-voice\t1"), QString("dance")})
        EXPECT_EQ(send(command).value(0), "error: unknown command " + QString(command).replace('\t', ' '));
    EXPECT_EQ(send("key\tspace").value(0), "error: no key space");
    EXPECT_EQ(send("shot\t" + temp.file("w.png") + "\twelcome").value(0), "error: no welcome window on screen");
    EXPECT_EQ(send("hold-voice\tsoon\tx.wav").value(0), "error: bad seconds soon");
    // Durations a timer cannot hold would leave the voice key down.
    for (const QString& seconds : {QString("1e10"), QString("nan"), QString("inf"), QString("-1"), QString("0")})
        EXPECT_EQ(send("hold-voice\t" + seconds + "\tx.wav").value(0), "error: bad seconds " + seconds);
    EXPECT_EQ(send("hold-voice\t1\t/no/such.wav").value(0), "error: no /no/such.wav");
    const QString missing = send("click\tAccept").value(0);
    EXPECT_TRUE(missing.startsWith("error: no \"Accept\" on screen (there: ")) << missing.toStdString();
    EXPECT_TRUE(missing.contains("Agree") && missing.contains("Quit")) << missing.toStdString();
    EXPECT_TRUE(send("click\tAgree\t2").value(0).startsWith("error: no \"Agree\" on screen"));

    // The picture is the terms window as the desktop shows it.
    const QString picture = temp.file("pictures/terms.png");
    EXPECT_EQ(send("shot\t" + picture).value(0), "ok");
    const QImage image(picture);
    ASSERT_FALSE(image.isNull());
    const auto terms = window(kTermsTitle);
    ASSERT_TRUE(terms);
    const auto shown = desktop::windowGeometry(*terms);
    ASSERT_TRUE(shown);
    EXPECT_EQ(image.width() / image.devicePixelRatio(), shown->width);
    EXPECT_EQ(image.height() / image.devicePixelRatio(), shown->height);
    // Drawn, not blank: the text and buttons give many colours.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20);

    // A real click on Agree launches the application and closes the window;
    // on a first run onboarding comes to the front with its controls.
    EXPECT_EQ(send("click\tAgree").value(0), "ok via=events");
    EXPECT_TRUE(stateShows("launched=true")) << logText().toStdString();
    ASSERT_TRUE(stateShows("front=welcome")) << logText().toStdString();
    const QStringList after = send("state");
    EXPECT_EQ(after.mid(1, 2), QStringList({"windows=welcome", "front=welcome"}));
    EXPECT_TRUE(after.join('\n').contains("control=")) << after.join('\n').toStdString();
    EXPECT_FALSE(after.contains("prefs.acceptedTerms=none"));
    EXPECT_FALSE(window(kTermsTitle));
}

// The helper card is named on screen but is never the front window.
TEST_F(UIDriverScript, NamesTheHelperCardButNeverTakesItForTheFront) {
    start({}, {"--ax-helper-demo"});
    ASSERT_TRUE(desktop::waitForWindow(kTermsTitle, 60)) << logText().toStdString();
    ASSERT_EQ(send("click\tAgree").value(0), "ok via=events");
    ASSERT_TRUE(stateShows("windows=helper")) << logText().toStdString();
    const QStringList state = send("state");
    EXPECT_EQ(state.value(2), "front=none") << state.join('\n').toStdString();
    EXPECT_FALSE(state.join('\n').contains("control=")) << state.join('\n').toStdString();
    EXPECT_EQ(send("shot\t" + temp.file("front.png")).value(0), "error: no front window on screen");
    EXPECT_EQ(send("shot\t" + temp.file("helper.png") + "\thelper").value(0), "ok");
    EXPECT_FALSE(QImage(temp.file("helper.png")).isNull());
}

TEST_F(UIDriverScript, ClicksByActionWhenItMayNotPostInput) {
    // No session bus: no accessibility bus, so the process is not trusted.
    start({"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"});
    ASSERT_TRUE(desktop::waitForWindow(kTermsTitle, 60)) << logText().toStdString();
    const QStringList state = send("state");
    EXPECT_TRUE(state.contains("accessibility.trusted=false")) << state.join('\n').toStdString();
    EXPECT_EQ(send("key\tesc").value(0), "error: keystrokes need Accessibility");
    EXPECT_EQ(send("click\tAgree").value(0), "ok via=action");
    EXPECT_TRUE(stateShows("launched=true")) << logText().toStdString();
}

TEST_F(UIDriverScript, AgreeBreakageLeavesTheButtonEnabledButDead) {
    start({"QUORLINE_UI_DRIVER_BREAK=agree"});
    ASSERT_TRUE(desktop::waitForWindow(kTermsTitle, 60)) << logText().toStdString();
    EXPECT_TRUE(logText().contains("ui driver: listening in " + folder + ", broken on purpose: agree"));
    EXPECT_TRUE(send("state").contains("control=Agree|enabled"));
    EXPECT_EQ(send("click\tAgree").value(0), "ok via=events");
    // The window stays through several more replies.
    for (int i = 0; i < 5; ++i) {
        const QStringList state = send("state");
        EXPECT_TRUE(state.contains("windows=terms")) << state.join('\n').toStdString();
        EXPECT_TRUE(state.contains("launched=false"));
    }
    EXPECT_TRUE(window(kTermsTitle));
}

TEST_F(UIDriverScript, ShotBreakageFailsOnlyThatFileName) {
    start({"QUORLINE_UI_DRIVER_BREAK=shot:broken"});
    ASSERT_TRUE(desktop::waitForWindow(kTermsTitle, 60)) << logText().toStdString();
    EXPECT_EQ(send("shot\t" + temp.file("a/broken.png")).value(0),
              "error: could not draw the front window (broken on purpose)");
    EXPECT_EQ(send("shot\t" + temp.file("b/broken.jpeg") + "\tterms").value(0),
              "error: could not draw the terms window (broken on purpose)");
    EXPECT_FALSE(QFileInfo::exists(temp.file("a/broken.png")));
    EXPECT_EQ(send("shot\t" + temp.file("a/fine.png")).value(0), "ok");
    EXPECT_TRUE(QFileInfo::exists(temp.file("a/fine.png")));
}

TEST_F(UIDriverScript, HoldVoiceDictatesTheAudioFileIntoTheFocusedField) {
    const auto samples = AudioFile::readMono(speech("0880"), 16000);
    ASSERT_TRUE(samples);
    start();
    ASSERT_TRUE(desktop::waitForWindow(kTermsTitle, 60)) << logText().toStdString();
    ASSERT_EQ(send("click\tAgree").value(0), "ok via=events");
    ASSERT_TRUE(stateShows("launched=true")) << logText().toStdString();

    desktop::HelperWindow target({"--title", "Dictation Target", "--line-edit", "Notes:"});
    ASSERT_TRUE(target.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == target.pid(); }, 10));
    const double seconds = double(samples->size()) / 16000.0 + 1.0;
    // The reply comes when the hold ends.
    EXPECT_EQ(send("hold-voice\t" + QString::number(seconds, 'f', 1) + "\t" + speech("0880"), 180).value(0),
              "ok via=events");
    const auto landed = target.waitForLine(QStringLiteral("text Notes: "), 90);
    ASSERT_TRUE(landed) << "nothing landed: " << logText().right(4000).toStdString();
    EXPECT_TRUE(landed->contains(QStringLiteral("young man"), Qt::CaseInsensitive)) << landed->toStdString();
}

// A hold that fails after the file was handed over used to leave it there, so
// the next real take heard the file instead of the microphone.
TEST_F(UIDriverScript, AFailedHoldLeavesTheMicrophoneToTheNextTake) {
    Prefs prefs = PrefsStore::load();
    prefs.voiceKey = KeyCombo{105, {}, QStringLiteral("F13")};  // held, but no modifier
    desktop::giveKey(QStringLiteral("F13"));
    PrefsStore::save(prefs);
    // The microphone plays other words than the file, at the speed of speech.
    const auto heard = AudioFile::readMono(speech("0930"), 48000);
    ASSERT_TRUE(heard);
    std::vector<float> microphone(48000 / 4, 0.0f);
    microphone.insert(microphone.end(), heard->begin(), heard->end());
    microphone.resize(microphone.size() + 48000, 0.0f);
    QFile raw(temp.file("microphone.raw"));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(reinterpret_cast<const char*>(microphone.data()), qint64(microphone.size() * sizeof(float)));
    raw.close();
    start({"SDL_DISKAUDIOFILEIN=" + raw.fileName(), "SDL_DISKAUDIODELAY="});
    ASSERT_TRUE(desktop::waitForWindow(kTermsTitle, 60)) << logText().toStdString();
    ASSERT_EQ(send("click\tAgree").value(0), "ok via=events");
    ASSERT_TRUE(stateShows("launched=true")) << logText().toStdString();

    EXPECT_EQ(send("hold-voice\t2\t" + speech("0880")).value(0), "error: the voice key F13 is not a modifier");
    desktop::HelperWindow target({"--title", "Dictation Target", "--line-edit", "Notes:"});
    ASSERT_TRUE(target.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == target.pid(); }, 10));
    // Held until the application has read the microphone to its end.
    desktop::keyDown(QStringLiteral("F13"));
    const bool heardAll = desktop::waitUntilReadToEnd(pid_t(app.processId()), raw.fileName(), 120);
    desktop::keyUp(QStringLiteral("F13"));
    ASSERT_TRUE(heardAll) << "the microphone was not read to its end: " << logText().right(4000).toStdString();
    const auto landed = target.waitForLine(QStringLiteral("text Notes: "), 90);
    ASSERT_TRUE(landed) << "nothing landed: " << logText().right(4000).toStdString();
    EXPECT_TRUE(landed->contains(QStringLiteral("amiable"), Qt::CaseInsensitive)) << landed->toStdString();
    EXPECT_FALSE(landed->contains(QStringLiteral("young man"), Qt::CaseInsensitive)) << landed->toStdString();
}

// A file that is not UTF-8 used to stay unread and hold up every later number.
TEST_F(UIDriverScript, ACommandFileThatIsNotUtf8IsAnsweredAndDropped) {
    start();
    ASSERT_TRUE(desktop::waitForWindow(kTermsTitle, 60)) << logText().toStdString();
    write(QByteArray("state\t\xff\xfe"));
    const QStringList bad = reply(next++);
    EXPECT_EQ(bad.value(0), "error: command file is not UTF-8");
    EXPECT_EQ(bad.value(1), "windows=terms");
    EXPECT_FALSE(QFileInfo::exists(folder + "/cmd.1"));
    EXPECT_EQ(send("state").value(0), "ok");
}

// A symbolic link in the folder's place is refused, wherever it leads.
TEST_F(UIDriverScript, RefusesAFolderThatIsASymbolicLink) {
    const QString target = temp.file("elsewhere");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0700), 0);
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ASSERT_TRUE(QFile::link(target, folder));
    start();
    ASSERT_TRUE(desktop::waitForWindow(kTermsTitle, 60));
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            return logText().contains("ui driver: not listening in " + folder + ": the folder is a symbolic link");
        },
        30))
        << logText().toStdString();
    EXPECT_FALSE(logText().contains("ui driver: listening in"));
}

// Command files post real input and write files anywhere: a folder that
// others may write, or that is not the user's, is refused.
TEST_F(UIDriverScript, RefusesAFolderOthersMayWrite) {
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0777), 0);
    start();
    ASSERT_TRUE(desktop::waitForWindow(kTermsTitle, 60));
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            return logText().contains("ui driver: not listening in " + folder +
                                      ": the folder may be written by others");
        },
        30))
        << logText().toStdString();
    EXPECT_FALSE(logText().contains("ui driver: listening in"));
    write("state");
    // The application runs on and nothing answers.
    desktop::waitUntil([] { return false; }, 2);
    EXPECT_TRUE(QFileInfo::exists(folder + "/cmd.1"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/res.1"));
    EXPECT_EQ(app.state(), QProcess::Running);
}

}  // namespace
