// The X server goes away while the application reads aloud (its halo
// shown, or a Connect client's session with its controls pill): the
// application ends the orderly way without touching a window, ending the
// session, closing its sockets and removing its discovery file, never with
// a crash. It runs on an X server of its own that the test then stops.
#include <QDir>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>

#include "desktop-app/app_fixture.h"
#include "shell/Terms.h"

using namespace apptest;

namespace {

// An Xvfb of the test's own on a free display number; stopped when it goes.
class OwnDisplay {
public:
    OwnDisplay() {
        // Xvfb picks a free display number itself and writes it once it
        // listens, however long a busy machine makes that take.
        server_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
        QByteArray number;
        desktop::waitUntil(
            [&] {
                server_.waitForReadyRead(200);
                number += server_.readAllStandardOutput();
                return number.contains('\n') || server_.state() == QProcess::NotRunning;
            },
            120);
        if (server_.state() == QProcess::Running && !number.trimmed().isEmpty())
            name_ = u':' + QString::fromLatin1(number.trimmed());
        if (name_.isEmpty()) return;
        // A window manager and a tray host, as on a desktop.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name_);
        for (QProcess* p : {&manager_, &tray_}) p->setProcessEnvironment(env);
        manager_.start(QStringLiteral("openbox"), {"--sm-disable"});
        tray_.start(QStringLiteral("trayer"),
                    {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200"});
    }
    ~OwnDisplay() { stop(); }
    void stop() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.kill();
        server_.waitForFinished(5000);
        for (QProcess* p : {&manager_, &tray_}) p->waitForFinished(5000);
    }
    const QString& name() const { return name_; }

private:
    QProcess server_, manager_, tray_;
    QString name_;
};

void agreed() {
    Prefs prefs = PrefsStore::load();
    prefs.acceptedTermsVersion = Terms::version().value_or(QString());
    prefs.acceptedTermsAt = QStringLiteral("2026-01-01T00:00:00Z");
    PrefsStore::save(prefs);
}

QString paragraphs(int count) {
    QStringList all;
    for (int i = 0; i < count; ++i) all << kParagraph;
    return all.join(' ');
}

}  // namespace

TEST_F(TheApplication, LosingTheDisplayWhileReadingEndsCleanlyAndRemovesItsSockets) {
    agreed();
    OwnDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "no display of our own";
    environment_.insert(QStringLiteral("DISPLAY"), display.name());
    const qint64 audioBefore = desktop::audioOutputBytes();
    start({"--text", paragraphs(6)});
    const QString discovery = ConnectPaths::dir() + "/" + ConnectPaths::discoveryFileName();
    const QString socket = ConnectPaths::socketPath();
    ASSERT_TRUE(desktop::waitUntil([&] { return QFile::exists(discovery) && QFile::exists(socket); }, 30))
        << logTail().toStdString();
    // Well into the reading: two seconds of it played (real-time audio).
    ASSERT_TRUE(desktop::waitUntil(
        [&] { return played(audioBefore) && desktop::audioOutputBytes() > 48000 * 4 * 2; }, 120))
        << "nothing was played: " << logTail().toStdString();

    display.stop();
    ASSERT_TRUE(desktop::waitUntil([&] { return app_.state() == QProcess::NotRunning; }, 30))
        << "still running without its display: " << logTail().toStdString();
    EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit) << "ended by a signal: " << logTail().toStdString();
    EXPECT_FALSE(QFile::exists(discovery)) << "the discovery file was left behind";
    EXPECT_FALSE(QFile::exists(socket)) << "the Connect socket was left behind";
    EXPECT_TRUE(logContains(QStringLiteral("the display went away"))) << logTail().toStdString();
}

TEST_F(TheApplication, LosingTheDisplayDuringAConnectReadingEndsTheSession) {
    agreed();
    OwnDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "no display of our own";
    environment_.insert(QStringLiteral("DISPLAY"), display.name());
    start();
    const QString discovery = ConnectPaths::dir() + "/" + ConnectPaths::discoveryFileName();
    ASSERT_TRUE(desktop::waitUntil([&] { return QFile::exists(discovery); }, 30)) << logTail().toStdString();
    const QString socket = ConnectPaths::socketPath();
    ConnectClient client(socket);
    ASSERT_TRUE(client.connected()) << socket.toStdString();
    client.send({{"type", "hello"},
                 {"protocol", "quorline-connect"},
                 {"versions", QJsonArray{1}},
                 {"client", QJsonObject{{"id", "com.example.display"}, {"name", "Display loss"}, {"version", "1"}}},
                 {"capabilities", QJsonArray{"word-events"}}});
    bool welcomed = false;
    while (auto m = client.next(30))
        if ((welcomed = (*m)["type"] == "welcome")) break;
    ASSERT_TRUE(welcomed) << logTail().toStdString();
    client.send({{"type", "read"}, {"id", 1}, {"sessionId", "lost"}, {"text", paragraphs(6)}});
    int words = 0;
    while (words < 3)
        if (auto m = client.next(90); !m) break;
        else words += (*m)["type"] == "word" ? 1 : 0;
    ASSERT_GE(words, 3) << "the client's text was not read: " << logTail().toStdString();

    display.stop();
    std::optional<QString> endedBecause;
    while (auto m = client.next(30))
        if ((*m)["type"] == "ended") {
            endedBecause = (*m)["reason"].toString();
            break;
        }
    EXPECT_EQ(endedBecause, QString("stopped")) << logTail().toStdString();
    ASSERT_TRUE(desktop::waitUntil([&] { return app_.state() == QProcess::NotRunning; }, 30))
        << "still running without its display: " << logTail().toStdString();
    EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit) << "ended by a signal: " << logTail().toStdString();
    EXPECT_FALSE(QFile::exists(discovery));
    EXPECT_FALSE(QFile::exists(socket));
}
