// With an audio output that cannot be opened (SDL's disk file in a folder
// that does not exist), a reading ends with an error naming the device: the
// Connect session gets "error" engineError with the protocol's own message
// and the device in its detail, then "ended" error, never "finished"; a
// reading of the application's own says in words, in its panel and in a
// notice, what failed and what to do.
#include <QDir>
#include <gtest/gtest.h>

#include "desktop-app/app_fixture.h"

using namespace apptest;

TEST_F(TheApplication, AReadingWithNoAudioOutputEndsWithAnErrorNamingTheDevice) {
    const QString missing = readingtest::homeRoot() + "/no-such-folder/played.raw";
    environment_.insert(QStringLiteral("SDL_DISKAUDIOFILE"), missing);
    QString discovery;
    ASSERT_NO_FATAL_FAILURE(startPastOnboarding(60, &discovery));

    {
        const auto client = welcomedClient(discovery);
        ASSERT_TRUE(client) << logTail().toStdString();
        client->send(
            {{"type", "read"}, {"sessionId", "mute"}, {"text", "Hello from a client. It reads two sentences."}});
        std::optional<QJsonObject> error, ended;
        int words = 0;
        while (auto m = client->next(120)) {
            const QString type = (*m)["type"].toString();
            if (type == "word") ++words;
            if (type == "error") error = m;
            if (type == "ended") {
                ended = m;
                break;
            }
        }
        ASSERT_TRUE(ended) << logTail().toStdString();
        EXPECT_EQ((*ended)["reason"].toString(), "error") << logTail().toStdString();
        ASSERT_TRUE(error) << "no error event before the end";
        EXPECT_EQ((*error)["code"].toString(), "engineError");
        EXPECT_EQ((*error)["message"].toString(), "Speech synthesis failed.");
        const QString detail = (*error)["detail"].toString();
        std::printf("[ connect  ] %s\n", qPrintable(detail));
        EXPECT_TRUE(detail.contains("disk")) << detail.toStdString();
        EXPECT_TRUE(detail.contains(missing)) << detail.toStdString();
        EXPECT_EQ(words, 0);
    }

    // A reading of its own, handed over by a second launch.
    QProcess second;
    second.setProcessEnvironment(environment_);
    second.start(Bundle::executableDir() + "/Quorline", {"--text", "Nothing can be heard of this."});
    ASSERT_TRUE(second.waitForFinished(20000));
    ASSERT_TRUE(desktop::waitUntil([&] { return bool(window(QStringLiteral("Quorline Notice"))); }, 120))
        << "no notice: " << titles() << "; " << logTail().toStdString();
    // In words, whole: what failed and what to do, not the audio system's message.
    const QString said = QStringLiteral(
        "No sound output could be opened, so the reading stopped. Connect a speaker or "
        "headphones, or choose an output in the sound settings, and try again.");
    std::optional<Found> status;
    desktop::waitUntil([&] { return bool(status = findNamed(pid(), [&](const QString& n) { return n == said; })); },
                       30);
    EXPECT_TRUE(status) << "the panel does not say why: " << logTail().toStdString();
    EXPECT_FALSE(findNamed(pid(), [&](const QString& n) { return n.contains(missing) || n.contains("Couldn't open"); }))
        << "the audio system's message is shown";
}

// A reading that ends on that error gives the keys back to the window the
// text came from, as a finished one does: the next keys typed reach it.
TEST_F(TheApplication, AReadingThatFailsGivesTheKeysBack) {
    environment_.insert(QStringLiteral("SDL_DISKAUDIOFILE"), readingtest::homeRoot() + "/no-such-folder/played.raw");
    ASSERT_NO_FATAL_FAILURE(startPastOnboarding(60));
    ASSERT_NO_FATAL_FAILURE(waitForTheShortcutGrab());
    const QString text = QStringLiteral("A short line that cannot be heard.");
    HelperWindow source(
        {"--title", "Failing Source", "--text-edit", text, "--select", "0", QString::number(text.size())});
    ASSERT_TRUE(source.window());
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == source.pid(); }, 10));
    desktop::pressKey(QStringLiteral("r"), {QStringLiteral("Alt_L"), QStringLiteral("Shift_L")});
    ASSERT_TRUE(desktop::waitUntil([&] { return bool(window(QStringLiteral("Quorline Notice"))); }, 120))
        << "the reading did not fail: " << titles() << "; " << logTail().toStdString();
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == source.pid(); }, 20))
        << "the keys stayed with the failed reader: " << logTail().toStdString();
    expectTypingReaches(source, text);
}
