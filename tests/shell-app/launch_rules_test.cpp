// The application's launch rules: the launch-argument scan, the request a
// second launch hands over and its socket, stored panel frames, the engine
// upkeep decisions and the onboarding rules.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "core/L10n.h"
#include "platform/files/Bundle.h"
#include "platform/process/InstanceChannel.h"
#include "platform/queues/RunLoop.h"
#include "shell/app/AppDelegate.h"
#include "shell/app/LaunchInput.h"
#include "shell/app/PanelFrames.h"
#include "shell/app/SecondLaunch.h"
#include "support/TempDir.h"

namespace {

// A connected socket to the listener at `path`, or -1.
int connectTo(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address and a copy length one short of the array keep sun_path terminated, since
    // strncpy adds no zero byte when the source fills the length.
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, QFile::encodeName(path).constData(), sizeof a.sun_path - 1);
    // On success the caller owns the descriptor and has to close it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    return -1;
}

// Puts a program name in front, as in a real argument list, and serves the given bytes as standard
// input through the callback.
LaunchInput scan(QStringList args, const QByteArray& stdinBytes = {}) {
    args.prepend(QStringLiteral("Quorline"));
    return LaunchInput::read(args, [&] { return stdinBytes; });
}

TEST(LaunchInput, ArgumentsAreConsumedFromTheFrontAndTheLastOneWins) {
    struct Case {
        QStringList args;
        std::optional<QString> text, voice;
        std::optional<double> speed;
    };
    // Both {} and std::nullopt expect an absent value. In the third case --text takes --voice as
    // its value, so x is left over as an unknown argument and no voice is set. The last case shows
    // that an unknown argument is skipped alone, without taking the next one along.
    const std::vector<Case> cases = {
        {{"--text", "hello"}, "hello", {}, {}},
        {{"--text", "one", "--text"}, std::nullopt, {}, {}},       // a trailing --text clears it
        {{"--text", "--voice", "x"}, "--voice", {}, {}},           // the next argument, whatever it is
        {{"--voice", "af_heart", "--voice"}, {}, "af_heart", {}},  // a trailing --voice changes nothing
        {{"--speed", "1.5"}, {}, {}, 1.5},
        {{"--speed", "1.5", "--speed", "fast"}, {}, {}, std::nullopt},  // not a number: absent
        {{"--unknown", "--text", "t"}, "t", {}, {}},
    };
    for (const Case& c : cases) {
        const LaunchInput in = scan(c.args);
        EXPECT_EQ(in.text, c.text) << c.args.join(' ').toStdString();
        EXPECT_EQ(in.voice, c.voice) << c.args.join(' ').toStdString();
        EXPECT_EQ(in.speed, c.speed) << c.args.join(' ').toStdString();
    }
}

TEST(LaunchInput, StandardInputSetsTheSameTextAndInvalidUtf8LeavesNone) {
    // --text and --stdin write the same field, so the later one wins: --text here, --stdin in the
    // next line.
    EXPECT_EQ(scan({"--stdin", "--text", "later"}, "piped").text, QStringLiteral("later"));
    EXPECT_EQ(scan({"--text", "first", "--stdin"}, "piped ünïcode").text, QStringLiteral("piped ünïcode"));
    // The byte 0xFF cannot occur in UTF-8. Such input clears the text set earlier instead of
    // leaving "first" in place.
    EXPECT_EQ(scan({"--text", "first", "--stdin"}, QByteArray("\xff\xfe bad", 6)).text, std::nullopt);
}

// A speed is stored for good, so only one the reader can play is taken.
TEST(LaunchInput, OnlyAFiniteSpeedFromHalfToFourIsTakenSnappedToASelectableOne) {
    // Each comparison with nan is false, so a test for "below 0.5 or above 4" would let it
    // through; the rule has to be written so that nan fails it.
    for (const char* bad : {"nan", "inf", "0", "-3", "0.49", "4.01", "1e9"})
        EXPECT_EQ(scan({"--speed", bad}).speed, std::nullopt) << bad;
    // Both bounds are included. Values just outside, such as 0.49 and 4.01, are dropped and not
    // pulled in to the nearest bound.
    EXPECT_EQ(scan({"--speed", "0.5"}).speed, 0.5);
    EXPECT_EQ(scan({"--speed", "4"}).speed, 4.0);
    EXPECT_EQ(scan({"--speed", "1.04"}).speed, 1.0);
    EXPECT_EQ(scan({"--speed", "2.3"}).speed, 2.25);
    // Steps of 0.25 would give 3.75 here, so the selectable speeds lie further apart near the top
    // than around 2.25.
    EXPECT_EQ(scan({"--speed", "3.8"}).speed, 4.0);
    // A number out of range is told to the user; a word that is no number is not.
    EXPECT_EQ(scan({"--speed", "9"}).refusedSpeed, QStringLiteral("9"));
    EXPECT_EQ(scan({"--speed", "fast"}).refusedSpeed, std::nullopt);
    // The refusal follows the last --speed: the good 1.5 wipes out the refused 9.
    EXPECT_EQ(scan({"--speed", "9", "--speed", "1.5"}).refusedSpeed, std::nullopt);
}

// Why standard input gave nothing to read, for the launch to say.
TEST(LaunchInput, StandardInputThatGivesNoTextIsTold) {
    using Fault = LaunchInput::StdinFault;
    // The explicit length of 10 keeps the zero byte and the text after it; as a plain C string the
    // input would end after two bytes.
    EXPECT_EQ(scan({"--stdin"}, QByteArray("\xff\xfe\x00garbage", 10)).stdinFault, Fault::notUtf8);
    // White space is valid UTF-8 but nothing to read, so it has a fault of its own.
    EXPECT_EQ(scan({"--stdin"}, " \n\t ").stdinFault, Fault::blank);
    EXPECT_EQ(scan({"--stdin"}, "Some text").stdinFault, Fault::none);
    // The later --text supplies the text, so the unreadable input no longer matters and no fault
    // is told.
    EXPECT_EQ(scan({"--stdin", "--text", "later"}, QByteArray("\xff", 1)).stdinFault, Fault::none);
}

TEST(SecondLaunch, TheRequestSurvivesTheTripAndMalformedOnesAreRefused) {
    // The quotes and the line break test the escaping in encode(); the break at the end also shows
    // that the text is not trimmed on the way.
    SecondLaunch request{{"Quorline", "--text", "Hi \"there\"\n", "quorline://settings/Connections"},
                         {QStringLiteral("Hi \"there\"\n"), QStringLiteral("bf_emma"), 1.5, {}, {}}};
    const auto back = SecondLaunch::decode(request.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->arguments, request.arguments);
    EXPECT_EQ(back->input.text, request.input.text);
    EXPECT_EQ(back->input.voice, request.input.voice);
    EXPECT_EQ(back->input.speed, 1.5);
    // The arguments are required and must be an array of strings: a missing key, a number in the
    // array and a bare string are each refused.
    for (const char* bad : {"", "not json", "[]", "{}", "{\"arguments\":[1]}", "{\"arguments\":\"x\"}"})
        EXPECT_FALSE(SecondLaunch::decode(bad)) << bad;
    // A forwarded speed obeys the launch rule too.
    const auto wild = SecondLaunch::decode(R"({"arguments":["Quorline"],"speed":-3,"text":5})");
    // A bad optional part does not sink the request: the speed of -3 and the number given as text
    // are dropped, and the arguments are still taken.
    ASSERT_TRUE(wild);
    EXPECT_EQ(wild->input.speed, std::nullopt);
    EXPECT_EQ(wild->input.text, std::nullopt);
}

TEST(InstanceChannel, ASecondLaunchReachesTheFirstAndOnlyOneListens) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("i.sock"));
    EXPECT_EQ(InstanceChannel::forward(path, "nobody"), InstanceChannel::Delivery::absent) << "nothing listens yet";

    InstanceChannel first(path);
    std::vector<QByteArray> received;
    // There is no lock on this vector, so the handler has to run on this thread, from the loop
    // that spinUntil turns.
    first.onMessage = [&](const QByteArray& m) { received.push_back(m); };
    ASSERT_EQ(first.listen(), InstanceChannel::Listen::listening);
    InstanceChannel second(path);
    // The attempt must leave the first one's socket file in place as well, because the forward
    // below goes through the same path.
    EXPECT_EQ(second.listen(), InstanceChannel::Listen::taken) << "a live instance keeps its socket";

    // The forwarder blocks for the receipt, so it runs beside the main loop.
    std::atomic<int> delivered{-1};
    // At 3 MiB the message is larger than a socket buffer normally is, so it arrives in pieces and
    // has to be put together before onMessage gets it, once and whole.
    const QByteArray big(3 * 1024 * 1024, 'x');
    std::thread t(
        [&] { delivered = InstanceChannel::forward(path, big) == InstanceChannel::Delivery::delivered ? 1 : 0; });
    // -1 means no answer yet. The thread stores 1 or 0, so a failed delivery ends the wait as well
    // and does not use up the 20 seconds.
    RunLoop::spinUntil([&] { return delivered.load() >= 0; }, 20);
    t.join();
    EXPECT_EQ(delivered.load(), 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], big);

    first.close();
    // Closing takes the socket file away too, so the next launch finds nothing at the path.
    EXPECT_FALSE(QFile::exists(path));
}

TEST(InstanceChannel, AStaleSocketFileIsTakenOverButOtherFilesAreNot) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("stale.sock"));
    {
        // A socket bound and abandoned, as by an instance that was killed.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, QFile::encodeName(path).constData(), sizeof a.sun_path - 1);
        // bind() creates the file and closing the descriptor leaves it there. Nobody listens
        // behind it, so a connection is refused.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd);
    }
    InstanceChannel channel(path);
    // The file alone must not count as a running instance: a dead socket is taken over here, while
    // a live one gives taken in the test above.
    EXPECT_EQ(channel.listen(), InstanceChannel::Listen::listening);
    channel.close();

    const QString plain = dir.file(QStringLiteral("plain.sock"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("data");
    f.close();
    InstanceChannel refused(plain);
    // The answer is failed and not taken, so a caller can tell a path it cannot use from a running
    // instance.
    EXPECT_EQ(refused.listen(), InstanceChannel::Listen::failed);
    EXPECT_TRUE(QFile::exists(plain)) << "a file that is no socket is never removed";
}

// A request over the limit is refused with an answer, never taken for
// "nobody listens" (which made the launch a second instance).
TEST(InstanceChannel, ARequestOverTheLimitIsRefusedNotLost) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("i.sock"));
    InstanceChannel first(path);
    int received = 0;
    first.onMessage = [&](const QByteArray&) { ++received; };
    ASSERT_EQ(first.listen(), InstanceChannel::Listen::listening);
    // The result is kept as an int so that -1 can stand for no answer yet. This needs the Delivery
    // values to be 0 or more.
    std::atomic<int> result{-1};
    // One byte over the limit is the smallest message that has to be refused.
    const QByteArray huge(InstanceChannel::maxMessageBytes + 1, 'x');
    std::thread t([&] { result = static_cast<int>(InstanceChannel::forward(path, huge)); });
    RunLoop::spinUntil([&] { return result.load() >= 0; }, 20);
    t.join();
    EXPECT_EQ(result.load(), static_cast<int>(InstanceChannel::Delivery::refused));

    // A sender that ignores the limit is answered with the refusal too.
    const int fd = connectTo(path);
    ASSERT_GE(fd, 0);
    std::atomic<bool> done{false};
    // A plain char is enough: the thread writes it before it ends, and it is read only after
    // join().
    char answer = 0;
    std::thread raw([&] {
        const QByteArray chunk(1024 * 1024, 'y');
        // 20 chunks of 1 MiB go past the 16 MiB limit. MSG_NOSIGNAL turns a write to a closed peer
        // into an error that ends the loop; without it, SIGPIPE would end the test program.
        for (int i = 0; i < 20; ++i)
            if (::send(fd, chunk.constData(), static_cast<size_t>(chunk.size()), MSG_NOSIGNAL) <= 0) break;
        (void)::recv(fd, &answer, 1, 0);
        done = true;
    });
    RunLoop::spinUntil([&] { return done.load(); }, 20);
    raw.join();
    ::close(fd);
    EXPECT_EQ(answer, '2');
    // Neither of the two oversized requests may reach the handler, not even in part.
    EXPECT_EQ(received, 0);
}

// The launch itself: refused, it says why and exits non-zero instead of
// starting a second instance.
TEST(InstanceChannel, ALaunchWhoseRequestIsRefusedSaysWhyAndExits) {
    TempDir home;
    // The child works out this path from QUORLINE_TEST_HOME, so the file name must be the one the
    // application uses.
    const QString path = home.path() + QStringLiteral("/quorline-instance.sock");
    InstanceChannel first(path);
    ASSERT_EQ(first.listen(), InstanceChannel::Listen::listening);
    QProcess launch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORLINE_TEST_HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    launch.setProcessEnvironment(env);
    launch.start(Bundle::executableDir() + "/Quorline", {"--stdin"});
    ASSERT_TRUE(launch.waitForStarted(10000));
    launch.write(QByteArray(InstanceChannel::maxMessageBytes + 1024, 'a'));
    // Gives the child the end of its standard input, which a reader of the whole input waits for.
    launch.closeWriteChannel();
    // The listener lives in this process, so its loop has to keep turning while the child runs. A
    // blocking wait would keep it from answering.
    ASSERT_TRUE(RunLoop::spinUntil([&] { return launch.state() == QProcess::NotRunning; }, 60));
    EXPECT_EQ(launch.exitCode(), 1);
    EXPECT_TRUE(launch.readAllStandardError().contains("refused this request: it is larger than 16 MiB"));
}

TEST(InstanceChannel, ALinkAtTheSocketPathIsNeverFollowed) {
    TempDir dir;
    // Another listener the link leads to: nothing may reach it through the link.
    const QString elsewhere = dir.file(QStringLiteral("elsewhere.sock"));
    InstanceChannel other(elsewhere);
    int reached = 0;
    other.onMessage = [&](const QByteArray&) { ++reached; };
    ASSERT_EQ(other.listen(), InstanceChannel::Listen::listening);
    const QString path = dir.file(QStringLiteral("i.sock"));
    // The first argument is the target: the new link stands at the socket path and leads to the
    // other listener.
    ASSERT_TRUE(QFile::link(elsewhere, path));
    // A link counts as nobody listening, even with a live listener at its end.
    EXPECT_EQ(InstanceChannel::forward(path, "hello"), InstanceChannel::Delivery::absent);
    // Listening replaces the link with a socket of its own.
    InstanceChannel channel(path);
    ASSERT_EQ(channel.listen(), InstanceChannel::Listen::listening);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    // Only the link is replaced; the socket it led to stays.
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    // The condition is never true, so this just turns the loop for 0.2 s and gives a message that
    // went through the link time to arrive. Without it the check for 0 would prove little.
    RunLoop::spinUntil([] { return false; }, 0.2);
    EXPECT_EQ(reached, 0);
}

TEST(InstanceChannel, APeerThatNeverSendsIsDroppedAfterItsTime) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("i.sock"));
    InstanceChannel channel(path);
    ASSERT_EQ(channel.listen(), InstanceChannel::Listen::listening);
    // Taken before the connection, so the measured time is not shorter than the time the instance
    // itself allows.
    const auto connected = std::chrono::steady_clock::now();
    const int fd = connectTo(path);
    ASSERT_GE(fd, 0);
    // The instance closes its end: the peer reads the end of the stream,
    // and says when (a read a signal cuts short is made again).
    std::atomic<bool> ended{false};
    std::atomic<int> failure{0};
    std::atomic<double> after{0};
    std::thread reader([&] {
        char c = 0;
        ssize_t n;
        while ((n = ::recv(fd, &c, 1, 0)) < 0 && errno == EINTR) {
        }
        // errno belongs to the thread, so the reader saves it for the main thread to report. A
        // result of 0 from recv() is the orderly end and leaves failure at 0.
        if (n < 0) failure = errno;
        after = std::chrono::duration<double>(std::chrono::steady_clock::now() - connected).count();
        ended = true;
    });
    // The extra 20 s are slack for a slow machine.
    const double allowed = InstanceChannel::peerTimeoutMs / 1000.0 + 20;
    const bool dropped = RunLoop::spinUntil([&] { return ended.load(); }, allowed);
    EXPECT_TRUE(dropped) << "not dropped in " << allowed << " s";
    ::shutdown(fd, SHUT_RDWR);
    // The shutdown above wakes a recv() that still waits, so the join returns even if the peer was
    // not dropped. The descriptor is closed only after the join, so that its number cannot be
    // reused under the reader.
    reader.join();
    ::close(fd);
    EXPECT_EQ(failure.load(), 0) << std::strerror(failure.load());
    // Not before its time, however quick the machine.
    if (dropped) {
        // A timer may fire slightly early, so 90 % of the time is enough.
        EXPECT_GE(after.load(), InstanceChannel::peerTimeoutMs / 1000.0 * 0.9) << "dropped after " << after << " s";
    }
}

TEST(PanelFrames, AStoredFrameIsUsedOnlyWhenLargeEnoughAndOnAScreen) {
    const std::vector<QRectF> screens = {QRectF(0, 0, 1280, 800)};
    // A width of 201 is taken, while 200 in the next line is refused although that frame is
    // taller.
    EXPECT_EQ(PanelFrames::usable(QStringLiteral("{{100, 100}, {201, 121}}"), screens), QRectF(100, 100, 201, 121));
    EXPECT_FALSE(PanelFrames::usable(QStringLiteral("{{100, 100}, {200, 300}}"), screens));
    EXPECT_FALSE(PanelFrames::usable(QStringLiteral("{{100, 100}, {150, 500}}"), screens));
    // Large enough, but it touches no screen.
    EXPECT_FALSE(PanelFrames::usable(QStringLiteral("{{5000, 5000}, {300, 200}}"), screens));
    EXPECT_FALSE(PanelFrames::usable(QString(), screens));
    EXPECT_FALSE(PanelFrames::usable(QStringLiteral("garbage"), screens));
    // A fraction and a negative origin have to survive the trip through text; a screen above the
    // main one gives negative positions.
    const QRectF f(12.5, -40, 640, 360);
    EXPECT_EQ(PanelFrames::parse(PanelFrames::text(f)), f);
}

TEST(EngineUpkeep, TheEnvironmentIsRebuiltOnlyWhenTheInstalledOneIsOlder) {
    // The version, 4 here, is read from its own line, which need not be the first.
    const QString script = QStringLiteral("#!/bin/bash\n\nENGINE_ENV_VERSION=4\necho\n");
    EXPECT_TRUE(AppDelegate::engineEnvNeedsRebuild(script, true, QStringLiteral("3\n")));
    EXPECT_FALSE(AppDelegate::engineEnvNeedsRebuild(script, true, QStringLiteral("4")));
    EXPECT_TRUE(AppDelegate::engineEnvNeedsRebuild(script, true, std::nullopt));  // missing counts as 0
    // Text that is no number counts as 0, like a missing one, and 0 is older than 4.
    EXPECT_TRUE(AppDelegate::engineEnvNeedsRebuild(script, true, QStringLiteral("junk")));
    EXPECT_FALSE(AppDelegate::engineEnvNeedsRebuild(script, false, QStringLiteral("3")));  // never installed
    // With no version to be read from the script there is nothing to compare with, so the
    // environment is left alone. The same goes for x4 and for a missing script below.
    EXPECT_FALSE(AppDelegate::engineEnvNeedsRebuild(QStringLiteral("echo\n"), true, QStringLiteral("3")));
    EXPECT_FALSE(
        AppDelegate::engineEnvNeedsRebuild(QStringLiteral("ENGINE_ENV_VERSION=x4\n"), true, QStringLiteral("3")));
    EXPECT_FALSE(AppDelegate::engineEnvNeedsRebuild(std::nullopt, true, QStringLiteral("3")));
}

TEST(EngineUpkeep, OnlyAPositiveProcessNumberIsTakenFromThePidFile) {
    EXPECT_EQ(AppDelegate::pidFromFile(QStringLiteral(" 4242\n")), 4242);
    // 0 and -1 matter most: to kill() they mean the caller's process group and every process it
    // may signal. 12ab shows that the whole text must be a number, and 99999999999 does not fit in
    // 32 bits.
    for (const char* bad : {"-1", "0", "", "12ab", "99999999999"})
        EXPECT_EQ(AppDelegate::pidFromFile(QString::fromLatin1(bad)), std::nullopt) << bad;
    EXPECT_EQ(AppDelegate::pidFromFile(std::nullopt), std::nullopt);
}

// A system in another language gets its reading route next to English, once.
TEST(Onboarding, AFirstRunAddsTheSystemLanguageToASingleEnglishOne) {
    const LanguagePref english{QStringLiteral("en-US"), Provider::kokoro, QStringLiteral("af_heart")};
    const LanguagePref german{QStringLiteral("de-DE"), Provider::apple, QStringLiteral("espeak.de")};
    const LanguagePref japanese{QStringLiteral("ja-JP"), Provider::kokoro, QStringLiteral("jf_alpha")};
    QStringList asked;
    // Takes the place of the machine's route lookup: it knows German alone and records each code
    // it is asked for.
    const auto routes = [&](const QString& code) -> std::optional<LanguagePref> {
        asked << code;
        if (code.left(2).toLower() == QLatin1String("de")) return german;
        return std::nullopt;
    };
    using List = std::vector<LanguagePref>;
    struct Case {
        List languages;
        QString preferred;
        List expected;
    };
    // The order counts in the comparison, so the added language has to come after English. An
    // empty preferred language adds nothing.
    const std::vector<Case> cases = {
        {{english}, "de-AT", {english, german}},              // the whole preferred tag is asked for
        {{english}, "DE", {english, german}},                 // the prefix is compared lower-cased
        {{english}, "en-GB", {english}},                      // English adds nothing
        {{english}, "fr-FR", {english}},                      // no route on this machine
        {{english}, "", {english}},                           //
        {{english, japanese}, "de-DE", {english, japanese}},  // more than one language: kept
        {{japanese}, "de-DE", {japanese}},                    // one language that is not English: kept
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppDelegate::firstRunLanguages(c.languages, c.preferred, routes), c.expected)
            << c.preferred.toStdString();
    // The first lookup gets the tag whole, not cut to de. If nothing was asked, value(0) gives an
    // empty string and the check fails without a crash.
    EXPECT_EQ(asked.value(0), QStringLiteral("de-AT"));
}

TEST(Onboarding, TheRemainingInstallTimeIsToldInWords) {
    // The words depend on the current language, so it is fixed before they are compared.
    L10n::use(AppLanguage::english);
    EXPECT_EQ(AppDelegate::remainingInWords(49), QStringLiteral("under a minute left"));
    EXPECT_EQ(AppDelegate::remainingInWords(50), QStringLiteral("about a minute left"));
    EXPECT_EQ(AppDelegate::remainingInWords(89), QStringLiteral("about a minute left"));
    EXPECT_EQ(AppDelegate::remainingInWords(90), QStringLiteral("about 2 minutes left"));  // 1.5 rounds up
    // 150 / 60 is 2.5 and gives 3, so halves go up; rounding to the even number would give 2.
    EXPECT_EQ(AppDelegate::remainingInWords(150), QStringLiteral("about 3 minutes left"));
}

}  // namespace
