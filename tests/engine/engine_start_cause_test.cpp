// An engine that exits before it answers: what the application shows and
// logs names the cause in the engine's own words, from its last line in its
// log (here: its port is held by a socket that is bound but does not
// listen, so the application finds nobody there and the engine cannot
// listen on it).
#include <QFile>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "EngineTestSupport.h"
#include "core/Constants.h"
#include "core/Log.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/EngineTexts.h"

using namespace enginetest;

TEST(EngineStart, AnEngineThatExitsBeforeItAnswersIsSaidWhy) {
    const Home& h = home();
    EngineReaper reaper;
    EngineProcess::setSetupAllowedInTestHome(true);
    // Installed (never started: the port has no connection in TIME_WAIT).
    ASSERT_TRUE(inBackground([] { return EngineProcess::install(); })) << "the engine did not install";

    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(h.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    std::vector<QString> shown;
    EngineProcess::setOnStatus([&](const std::optional<QString>& text) {
        if (text) shown.push_back(*text);
    });
    EXPECT_FALSE(inBackground([] { return EngineProcess::ensureRunning(); }));
    EngineProcess::setOnStatus(nullptr);
    ::close(holder);

    const QString cause = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(h.port);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().contains(cause)) << shown.back().toStdString();
    EXPECT_TRUE(shown.back().contains(kSupportDir() + QStringLiteral("/tts.log"))) << shown.back().toStdString();
    EXPECT_TRUE(EngineTexts::saysDidNotStartBecause(shown.back(), kSupportDir()));
    QFile log(Log::url());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains(QStringLiteral("exited before it answered: ") + cause))
        << logged.right(2000).toStdString();
}
