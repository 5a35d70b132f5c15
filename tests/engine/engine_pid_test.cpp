// Whether a pid file names the engine: a live process is not enough, it must
// be this user's and run the server script.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include "platform/files/AtomicFile.h"
#include "support/TempDir.h"
#include "synthesis/EngineProcess.h"

// Runs two real Python processes whose script names differ only by a prefix and puts their ids,
// then other ids and junk, into one pid file. enginePid must accept only the first process, while
// livePid asks less and accepts any live id.
TEST(EnginePid, OnlyTheServerScriptCountsAsTheEngine) {
    TempDir dir;
    const QString pidFile = dir.file("tts_server.pid");
    // The script sleeps 30 s, so the checks must finish within that time. The caller has to keep
    // the returned pointer, as destroying a QProcess kills its process.
    auto run = [&](const QString& scriptName) {
        const QString script = dir.file(scriptName);
        AtomicFile::write(script, "import time\ntime.sleep(30)\n");
        auto p = std::make_unique<QProcess>();
        p->start("/usr/bin/python3", {script});
        EXPECT_TRUE(p->waitForStarted(60000));
        return p;
    };
    auto engine = run("tts_server.py");
    // This name ends in "tts_server.py", so a plain suffix or substring match would wrongly accept
    // it.
    auto other = run("not_tts_server.py");

    const std::vector<std::pair<QByteArray, std::optional<int32_t>>> cases = {
        {" \n" + QByteArray::number(engine->processId()) + "\n ", static_cast<int32_t>(engine->processId())},
        {QByteArray::number(other->processId()), std::nullopt},
        {QByteArray::number(static_cast<qlonglong>(QCoreApplication::applicationPid())), std::nullopt},
        {"1", std::nullopt},
    };
    for (const auto& [contents, expected] : cases) {
        AtomicFile::write(pidFile, contents);
        EXPECT_EQ(EngineProcess::enginePid(pidFile), expected) << contents.toStdString();
    }
    // enginePid refused this same id above, so that refusal was not for want of a live process.
    AtomicFile::write(pidFile, QByteArray::number(static_cast<qlonglong>(QCoreApplication::applicationPid())));
    EXPECT_EQ(EngineProcess::livePid(pidFile), static_cast<int32_t>(QCoreApplication::applicationPid()))
        << "alive, just not the engine";
    // To kill(), 0 and negative ids mean process groups, so they must be refused by value; "12abc"
    // must not pass as 12.
    for (const QByteArray junk : {"0", "-5", "+", "12abc", ""}) {
        AtomicFile::write(pidFile, junk);
        EXPECT_FALSE(EngineProcess::livePid(pidFile)) << junk.toStdString();
    }
    engine->kill();
    other->kill();
    engine->waitForFinished();
    other->waitForFinished();
}
