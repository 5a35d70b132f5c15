// Files the application reads whole with something else planted in their
// place: a FIFO (nobody writes it), a link to /dev/zero (endless) and a
// sparse 1 GB file, at once at Connect's state.json, the engine's language
// list and the context log. The application starts, serves Connect within
// 10 s, and stays small; what was planted is moved aside.
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "connect/ConnectPaths.h"
#include "desktop-app/app_fixture.h"
#include "dictation/ContextLog.h"
#include "synthesis/EngineLanguages.h"

using namespace apptest;

namespace {

// The most the process has held in memory, from /proc.
qint64 peakResidentBytes(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

struct Plant {
    const char* name;
    std::function<bool(const QByteArray& path)> make;
};

const Plant kPlants[] = {
    {"a FIFO", [](const QByteArray& p) { return ::mkfifo(p.constData(), 0600) == 0; }},
    {"a link to /dev/zero", [](const QByteArray& p) { return ::symlink("/dev/zero", p.constData()) == 0; }},
    {"a sparse 1 GB file",
     [](const QByteArray& p) {
         const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         const bool made = fd >= 0 && ::ftruncate(fd, qint64(1) << 30) == 0;
         if (fd >= 0) ::close(fd);
         return made;
     }},
};

constexpr qint64 kMostBytes = 200ll * 1024 * 1024;

}  // namespace

class PlantedFiles : public TheApplication, public ::testing::WithParamInterface<int> {};

TEST_P(PlantedFiles, TheApplicationStartsServesConnectAndStaysSmall) {
    const Plant& plant = kPlants[GetParam()];
    SCOPED_TRACE(plant.name);
    const QString paths[] = {ConnectPaths::dir() + "/" + ConnectPaths::stateFileName(), ProviderRegistry::cachePath(),
                             ContextLog::url()};
    for (const QString& path : paths) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        ASSERT_TRUE(plant.make(QFile::encodeName(path))) << path.toStdString();
    }
    QString discovery;
    ASSERT_NO_FATAL_FAILURE(startPastOnboarding(10, &discovery));
    EXPECT_TRUE(welcomedClient(discovery)) << "Connect did not welcome a client: " << logTail().toStdString();
    const qint64 peak = peakResidentBytes(pid());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, kMostBytes) << "peak resident bytes";
    // What was planted at Connect's state is out of the way, and said.
    const QString state = paths[0];
    EXPECT_TRUE(QFileInfo::exists(state + ".bad") || QFileInfo(state + ".bad").isSymLink());
    EXPECT_FALSE(QFileInfo(state).exists() && !QFileInfo(state).isFile());
    EXPECT_TRUE(logContains(QStringLiteral("state.json could not be read"))) << logTail().toStdString();
}

INSTANTIATE_TEST_SUITE_P(EachKind, PlantedFiles, ::testing::Range(0, 3));
