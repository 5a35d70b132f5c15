// Wire, paths, the server's files and the socket's lifecycle.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsAGroups.h"
#include "connect/ConnectPaths.h"
#include "connect/ConnectRecords.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "connect/ConnectWire.h"
#include "connect/NDJSONFramer.h"
#include "core/Constants.h"
#include "platform/files/Folders.h"
#include "selfcheck/Describe.h"

namespace ConnectTestsA {

namespace {

// Uses lstat so that a symbolic link is reported as itself and not as its target. Every failure, a
// missing path included, gives nullopt, and that is how the tests below see that a file is gone.
std::optional<struct stat> lstatOf(const QString& path) {
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

bool isSocket(const QString& path) {
    const auto st = lstatOf(path);
    return st && S_ISSOCK(st->st_mode);
}

bool hasMode(const QString& path, mode_t mode) {
    const auto st = lstatOf(path);
    // The mask drops the file type and the set-id and sticky bits, leaving the nine permission
    // bits: a socket with st_mode 0140600 compares as 0600. A path that cannot be read has no mode
    // and gives false.
    return st && (st->st_mode & 0777) == mode;
}

nlohmann::json readJSON(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    // With exceptions turned off, bad text gives a discarded value, and a file that cannot be
    // opened gives null. Neither is an object, so callers need only ask is_object().
    return nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
}

// A missing file and an empty one both come back as an empty array, so compare the result only
// with content that is not empty.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Exercises the framer and the codec without a server. Each block catches every exception, so a
// throw fails its own check and the rest of the suite goes on.
void wire() {
    constexpr qint64 M = ConnectLimits::maxFrameBytes;
    {
        bool ok = false;
        try {
            NDJSONFramer framer(M);
            // The limit counts the newline: M - 1 bytes plus '\n' make exactly M, which must pass.
            // The frame handed back is without the newline, so it is M - 1 bytes long.
            const auto frames = framer.push(QByteArray(M - 1, 'a') + '\n');
            ok = frames.size() == 1 && frames[0].size() == M - 1;
        } catch (...) {
        }
        check(QStringLiteral("connect: wire: 1 MiB frame accepted"), ok);
    }
    {
        bool threw = false;
        try {
            NDJSONFramer framer(M);
            // One byte more than above: M bytes plus '\n' make M + 1. Only FrameTooLarge counts as
            // a pass, any other exception leaves threw false.
            framer.push(QByteArray(M, 'a') + '\n');
        } catch (const NDJSONFramer::FrameTooLarge&) {
            threw = true;
        } catch (...) {
        }
        check(QStringLiteral("connect: wire: 1 MiB + 1 rejected"), threw);
    }
    {
        size_t count = 0;
        bool ok = false;
        try {
            NDJSONFramer framer(1024);
            // Two line ends follow the object. The first closes the frame, and the second makes a
            // blank line that must not count as a frame, so one is expected and not two.
            const auto frames = framer.push(QByteArray("{\"type\":\"ping\",\"id\":1}\r\n\r\n"));
            count = frames.size();
            ok = count == 1 && ConnectWire::decode(frames[0]).integer(QStringLiteral("id")) == 1 &&
                 ConnectWire::decode(frames[0]).member(QStringLiteral("id"))->kind() == JSONValue::Kind::Int;
        } catch (...) {
        }
        check(QStringLiteral("connect: wire: CRLF tolerated"), ok,
              [&] { return QString::number(count) + " frames"; });
    }
    {
        bool ok = false;
        try {
            NDJSONFramer framer(1024);
            // The order matters and && guarantees it: the first half must yield nothing, then the
            // second half completes {"a":2} and yields one frame.
            ok = framer.push(QByteArray("{\"a\":")).empty() && framer.push(QByteArray("2}\n")).size() == 1;
        } catch (...) {
        }
        check(QStringLiteral("connect: wire: a frame split across reads is joined"), ok);
    }
    {
        bool ok = false;
        try {
            const auto a = ConnectWire::decode(ConnectWire::encode({{"type", "pong"}, {"id", "a-1"}}));
            const auto b = ConnectWire::decode(ConnectWire::encode({{"type", "pong"}, {"id", 42}}));
            // The ids are compared as typed values, since a client may use either kind and must
            // get back what it sent.
            ok = a.member(QStringLiteral("id")) && *a.member(QStringLiteral("id")) == JSONValue("a-1") &&
                 b.member(QStringLiteral("id")) && *b.member(QStringLiteral("id")) == JSONValue(42);
        } catch (...) {
        }
        check(QStringLiteral("connect: wire: id string and int round-trip"), ok);
    }
    {
        bool ok = false;
        try {
            // The raw line break inside the text has to leave the encoder as an escape. Left raw,
            // it would split the frame in two for the receiver.
            const QByteArray frame = ConnectWire::frame({{"type", "x"}, {"text", "a\nb"}});
            ok = frame.count('\n') == 1 && frame.endsWith('\n');
        } catch (...) {
        }
        check(QStringLiteral("connect: wire: a frame has exactly one raw newline, at the end"), ok);
    }
    {
        bool ok = false;
        try {
            const auto m = ConnectWire::decode(QByteArray(R"({"type":"ping","zz":{"q":[1,2.5,null,true]}})"));
            const auto zz = m.object(QStringLiteral("zz"));
            // The nested array mixes an integer, a fraction, null and a boolean; a size of 4 shows
            // that the null was not dropped.
            const auto q = zz ? zz->array(QStringLiteral("q")) : std::nullopt;
            ok = q && q->size() == 4 && m.messageType() == QStringLiteral("ping");
        } catch (...) {
        }
        check(QStringLiteral("connect: wire: unknown fields survive decode"), ok);
    }
    {
        // Gives the error kind, or nullopt when decoding succeeds or throws something else, so
        // both of those fail the comparison below.
        auto kindOf = [](const char* text) -> std::optional<ConnectWire::CodingError::Kind> {
            try {
                ConnectWire::decode(QByteArray(text));
            } catch (const ConnectWire::CodingError& e) {
                return e.kind;
            } catch (...) {
            }
            return std::nullopt;
        };
        // "[1]" is valid JSON, so it must be told apart from text that does not parse: a message
        // has to be an object.
        check(QStringLiteral("connect: wire: malformed JSON throws"),
              kindOf("{bad") == ConnectWire::CodingError::malformedJSON &&
                  kindOf("[1]") == ConnectWire::CodingError::notAnObject);
    }
}

void paths() {
    const QString set = ConnectPaths::resolveDir({{"QUORLINE_CONNECT_DIR", "/tmp/qc-test-dir"}}, "/x/support");
    // A variable that is set but empty counts as unset, so the folder comes from the support path
    // with /Connect added.
    const QString empty = ConnectPaths::resolveDir({{"QUORLINE_CONNECT_DIR", ""}}, "/x/support");
    check(QStringLiteral("connect: paths: QUORLINE_CONNECT_DIR override"),
          set == QLatin1String("/tmp/qc-test-dir") && empty == QLatin1String("/x/support/Connect"),
          [&] { return set + " / " + empty; });
    check(QStringLiteral("connect: paths: short dir keeps connect.sock"),
          ConnectPaths::socketPath(QStringLiteral("/tmp/qc")) == QLatin1String("/tmp/qc/connect.sock"));
    // "/tmp/" and 120 letters make 125 bytes, and "/connect.sock" brings that to 138, more than
    // the 108 bytes of sun_path on Linux. Two such folders are tried because their fallback paths
    // must differ, or two servers would compete for one socket.
    const QString a = ConnectPaths::socketPath("/tmp/" + QString(120, 'a'));
    const QString b = ConnectPaths::socketPath("/tmp/" + QString(120, 'b'));
    const QString fallback = ConnectPaths::fallbackSocketDir();
    // A per-user folder: the runtime folder (this user's own, 0700), or our
    // own private folder when the shared temporary folder stands in for it.
    const QString parent = QFileInfo(fallback).path();
    const bool perUser = (!Folders::runtime().isEmpty() && parent == Folders::runtime()) ||
                         parent == Folders::temporary() + "/quorline-" + QString::number(geteuid());
    check(QStringLiteral("connect: paths: long path falls back under DARWIN_USER_TEMP_DIR"),
          a.startsWith(fallback + "/") && a.toUtf8().size() <= ConnectPaths::maxSocketPathBytes && a != b && perUser,
          [&] { return a; });
}

// Looks at the files while the server runs, starts it a second time, then stops it and checks that
// they are gone.
void serverFiles() {
    auto f = Fixture::make();
    if (!f) return check(QStringLiteral("connect: server: starts"), false);
    check(QStringLiteral("connect: server: dir 0700"), hasMode(f->dir, 0700));
    const QString socket = f->dir + "/connect.sock";
    check(QStringLiteral("connect: server: socket 0600 at <dir>/connect.sock"),
          f->server->socketPath() == socket && isSocket(socket) && hasMode(socket, 0600));
    check(QStringLiteral("connect: server: connect.json 0600"), hasMode(f->server->discoveryURL(), 0600));
    {
        const nlohmann::json d = readJSON(f->server->discoveryURL());
        bool ok = d.is_object();
        if (ok) {
            auto str = [&](const nlohmann::json& o, const char* k) -> std::optional<QString> {
                // The object is const, and operator[] on a const object is undefined for a missing
                // key, so contains() has to come first. The result is nullopt for a missing key or
                // a value that is not a string.
                if (!o.contains(k) || !o[k].is_string()) return std::nullopt;
                return QString::fromStdString(o[k].get<std::string>());
            };
            // The library treats 1 and 1.0 as equal, so the integer test is needed to make sure
            // that the version is written as a whole number.
            const bool versions = d.contains("versions") && d["versions"] == nlohmann::json::array({1}) &&
                                  d["versions"][0].is_number_integer();
            // The server runs inside the test process, so the pid it publishes must be our own.
            const bool pid = d.contains("pid") && d["pid"].is_number_integer() && d["pid"].get<qint64>() == getpid();
            const bool server = d.contains("server") && d["server"].is_object() &&
                                str(d["server"], "name") == QStringLiteral("Quorline") &&
                                str(d["server"], "bundleId") == kBundleID() && str(d["server"], "version").has_value();
            ok = str(d, "protocol") == QStringLiteral("quorline-connect") && versions &&
                 str(d, "socket") == f->server->socketPath() && pid && server && str(d, "startedAt").has_value();
        }
        check(QStringLiteral("connect: server: connect.json has the required keys and a live pid"), ok, [&] {
            QStringList keys;
            if (d.is_object())
                for (auto it = d.begin(); it != d.end(); ++it) keys << QString::fromStdString(it.key());
            keys.sort();
            return Describe::textList(keys);
        });
    }
    bool threw = false;
    try {
        // The server is already running, so this call must neither throw nor disturb it.
        f->server->start();
    } catch (...) {
        threw = true;
    }
    check(QStringLiteral("connect: server: start is idempotent"), !threw && f->server->isRunning());
    f->server->stop();
    check(QStringLiteral("connect: server: stop removes the socket and connect.json"),
          !lstatOf(socket) && !QFileInfo::exists(f->server->discoveryURL()) && !f->server->isRunning());
    f->tearDown();
}

void staleSocket() {
    // This fixture's server is not running yet: the old file has to be in place before start() is
    // called below.
    auto f = Fixture::make(std::nullopt, false);
    if (!f) return check(QStringLiteral("connect: server: stale socket fixture"), false);
    try {
        // The server has not started, so the folder may not exist yet and the file below could not
        // be created without it.
        ConnectPaths::ensureDirectory(f->dir);
    } catch (...) {
    }
    {
        // An ordinary file stands where the socket belongs, so finding a socket there later proves
        // that it was replaced. The inner scope closes the file before the server starts.
        QFile stale(f->dir + "/connect.sock");
        if (stale.open(QIODevice::WriteOnly)) stale.write("old");
    }
    bool started = true;
    try {
        f->server->start();
    } catch (...) {
        started = false;
    }
    check(QStringLiteral("connect: server: stale socket file is unlinked before bind"),
          started && isSocket(f->dir + "/connect.sock"));
    check(QStringLiteral("connect: server: accepts a connection after replacing the stale socket"),
          started && f->client() != nullptr);
    f->tearDown();
}

// Two cases of servers meeting on one path: a newcomer must not take over a live socket, and a
// stopping server must not delete files that have since been replaced by another's.
void secondInstance() {
    auto first = Fixture::make();
    if (!first) return check(QStringLiteral("connect: server: fixture"), false);
    {
        // Shares the first server's folder and store, so both servers work out the same socket
        // path.
        auto second = std::make_shared<ConnectServer>(first->dir, first->store, std::nullopt);
        second->autograntOverride = false;
        second->debugTriggerOverride = false;
        bool threw = false;
        try {
            second->start();
        } catch (...) {
            threw = true;
        }
        RawTestClient* client = first->client();
        // The count has to settle at exactly one, our own client. Whatever the second server did
        // to find the socket live must not remain in the first server's list.
        const bool one = waitFor(2, [&] { return first->server->connections().size() == 1; });
        check(QStringLiteral("connect: server: a second server finds the socket live and does not start"),
              threw && client && !second->isRunning() && one, [&] {
                  return "threw=" + Describe::boolean(threw) + " running=" + Describe::boolean(second->isRunning());
              });
        // Stopping a server that never started must not remove the files, which belong to the
        // first one.
        second->stop();
        check(QStringLiteral("connect: server: the first server's socket and connect.json survive the second"),
              isSocket(first->server->socketPath()) && QFileInfo::exists(first->server->discoveryURL()));
    }

    auto other = Fixture::make();
    if (!other) {
        check(QStringLiteral("connect: server: fixture"), false);
        first->tearDown();
        return;
    }
    const QString path = other->server->socketPath();
    // Takes the path away from the running server: its socket file is unlinked and a new socket is
    // bound under the same name. The server still has its own listening socket, but the file is no
    // longer the one it made.
    const QByteArray p = QFile::encodeName(path);
    ::unlink(p.constData());
    int foreign = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (foreign >= 0) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The terminating zero is not copied; it comes from the zeroed address. The length fits
        // because the server itself has just bound this same path.
        std::memcpy(address.sun_path, p.constData(), size_t(p.size()));
        if (::bind(foreign, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(foreign, 4) != 0) {
            ::close(foreign);
            // A failed setup is remembered as -1 and fails the check below, which would otherwise
            // say nothing about a foreign socket.
            foreign = -1;
        }
    }
    // Pid 1 is not this process, so the file reads as another instance's. If writing it fails, the
    // bytes compared after stop() do not match and the check fails.
    const QByteArray foreignDiscovery = R"({"pid": 1, "socket": "x"})";
    try {
        ConnectPaths::writeAtomically(foreignDiscovery, other->server->discoveryURL());
    } catch (...) {
    }
    other->server->stop();
    check(QStringLiteral("connect: server: stop leaves another instance's socket and connect.json"),
          foreign >= 0 && isSocket(path) && readAll(other->server->discoveryURL()) == foreignDiscovery);
    ::unlink(p.constData());
    // Closing a Unix socket does not remove its file, so the test unlinks the path and closes the
    // descriptor itself.
    if (foreign >= 0) ::close(foreign);
    other->tearDown();
    first->tearDown();
}

void longDirectory() {
    // The 90 letters make the path too long for a socket whatever the pid: under /tmp it comes to
    // at least 118 bytes with "/connect.sock". The pid keeps parallel runs apart.
    const QString longDir = QDir::tempPath() + "/qc-long-" + QString::number(getpid()) + "-" + QString(90, 'd');
    auto f = Fixture::make(longDir);
    if (!f) return check(QStringLiteral("connect: server: long-dir fixture"), false);
    const QString socket = f->server->socketPath();
    const nlohmann::json d = readJSON(f->server->discoveryURL());
    // The discovery file stays in the long folder while the socket lives elsewhere, so a client
    // can find the socket only if the file names its real path.
    const bool advertised = d.is_object() && d.contains("socket") && d["socket"].is_string() &&
                            QString::fromStdString(d["socket"].get<std::string>()) == socket;
    check(QStringLiteral("connect: server: a too-long ConnectDir binds under a 0700 fallback dir and advertises it"),
          socket.toUtf8().size() <= ConnectPaths::maxSocketPathBytes && advertised &&
              hasMode(QFileInfo(socket).path(), 0700),
          [&] { return socket; });
    std::optional<ConnectMessage> answer;
    if (RawTestClient* c = f->client()) {
        // No handshake is needed: a ping before hello is answered with an error, and any answer
        // shows that the server is reading from this socket.
        sendRawQuietly(c, ConnectWire::frame({{"type", "ping"}}));
        answer = c->next(2);
    }
    check(QStringLiteral("connect: server: fallback socket is reachable"),
          answer && answer->messageType() == QStringLiteral("error"));
    f->tearDown();
    // The folder was named by this test, so the test removes it, after tearDown() has finished
    // with the server.
    QDir(longDir).removeRecursively();
}

}  // namespace ConnectTestsA
