// The clients suite: the app-group socket, the own Safari extension, the
// bridge look-through, the client catalogue, row states and the host
// manifests.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsClientsGroups.h"
#include "connect/ConnectPaths.h"
#include "connect/ConnectRecords.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "selfcheck/ReleaseSkips.h"
#include "selfcheck/UnitTests.h"

using UnitTests::check;

QL_CHECK_GROUP_NAMED(connectTestsClients, "ConnectTestsClients.run") {
    using namespace ConnectTestsClients;
    // Plain function pointers, called in list order. A new group has to be added here to run.
    for (void (*group)() :
         {groupPaths, groupListener, ownExtension, bridgeLookThrough, catalog, resolver, pane, hotkeyGate, hostManifest})
        group();
}

namespace ConnectTestsConnections {
// The age is given in seconds and becomes milliseconds in the past: 1.5 gives now minus 1500 ms,
// used for both time fields. An empty id gets a fresh UUID, so two grants do not collide, and an
// empty identity is built from the client id: "a.b" gives "ABCDE12345:a.b".
GrantRecord grant(const QString& clientId, double ago, const QString& id, const QString& identity,
                  const QString& name) {
    const QDateTime used = QDateTime::currentDateTimeUtc().addMSecs(static_cast<qint64>(-ago * 1000));
    return GrantRecord{id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : id,
                       clientId,
                       identity.isEmpty() ? "ABCDE12345:" + clientId : identity,
                       name,
                       used,
                       used};
}
}  // namespace ConnectTestsConnections

namespace ConnectTestsClients {

namespace {

// Prints "nil" for a missing value, so a failing check can tell it from an empty string.
QString described(const std::optional<QString>& value) { return value ? *value : QStringLiteral("nil"); }

std::optional<nlohmann::json> jsonFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The last argument turns exceptions off: broken JSON comes back as a discarded value, which
    // is not an object. Unreadable, malformed and non-object files thus all end as an empty
    // result.
    auto parsed = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

// A missing file, a missing key and a value of another type all count as no match. The type is
// tested before the value is read, because get would throw on a mismatch.
bool stringMember(const std::optional<nlohmann::json>& object, const char* key, const QString& expected) {
    if (!object) return false;
    const auto it = object->find(key);
    return it != object->end() && it->is_string() && QString::fromStdString(it->get<std::string>()) == expected;
}

int permissions(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    // The mask drops the file type bits that st_mode also holds, so the result compares directly
    // with 0600 or 0700. The -1 for a failed stat equals no mode.
    return static_cast<int>(st.st_mode & 07777);
}

}  // namespace

// Kept short because the path of a Unix socket has a small size limit, which a normal temporary
// folder can exceed. The pid and six characters of a UUID keep runs apart. Only the name is made
// here; the caller creates the folder and removes it.
QString shortTempDir() {
    return "/tmp/qcg-" + QString::number(::getpid()) + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(6);
}

// The environment, group, home and build kind are passed in as arguments, so these rules are
// tested without touching a real container. The last check alone looks at the running process.
void groupPaths() {
    using ConnectPaths::resolveGroupDir;
    const QString group = QStringLiteral("Q4XW8T2KZL.com.quorline.app");
    const auto home = resolveGroupDir({}, group, "/Users/someone", true);
    check("clients: group dir: <home>/Library/Group Containers/<group>/Connect",
          home == QStringLiteral("/Users/someone/Library/Group Containers/Q4XW8T2KZL.com.quorline.app/Connect"),
          [&] { return described(home); });
    check("clients: group dir: none without a group entitlement (a default build serves Application Support only)",
          !resolveGroupDir({}, std::nullopt, "/Users/someone", true));
    // The last argument true stands for a release build: the override names /tmp/x, yet the result
    // must still lie under the home folder.
    const auto release =
        resolveGroupDir({{"QUORLINE_CONNECT_GROUP_DIR", "/tmp/x"}}, "T.com.quorline.app", "/Users/someone", true);
    check("clients: group dir: a release build ignores the dev override",
          release && release->startsWith("/Users/someone"));
    const auto named = resolveGroupDir({{"QUORLINE_CONNECT_GROUP_DIR", "/tmp/x"}}, std::nullopt, "/h", false);
    // The empty value wins over a usable group name, so empty means off and not "unset".
    const auto off = resolveGroupDir({{"QUORLINE_CONNECT_GROUP_DIR", ""}}, "T.g", "/h", false);
    check("clients: group dir: dev can name one, or turn it off with an empty value",
          named == QStringLiteral("/tmp/x") && !off);
    // The name becomes one folder in the path; with a slash, "../x" would lead out of Group
    // Containers.
    check("clients: group dir: a group name with a slash is refused", !resolveGroupDir({}, "../x", "/h", true));

    const QString fits = QStringLiteral("/Users/mac/Library/Group Containers/Q4XW8T2KZL.com.quorline.app/Connect");
    check("clients: group socket: a short name inside Connect when it fits",
          ConnectPaths::groupSocketPath(fits) == fits + "/c.sock");
    // Thirty letters are just enough to exceed the limit of 103 bytes. The Connect folder is 98
    // bytes long, and "/c.sock" makes it 105. One level up the folder has 90 bytes, and the socket
    // fits with 97.
    const QString longHome =
        "/Users/" + QString(30, 'a') + "/Library/Group Containers/Q4XW8T2KZL.com.quorline.app/Connect";
    const auto inRoot = ConnectPaths::groupSocketPath(longHome);
    check("clients: group socket: the group root for a long home, never outside the container",
          inRoot && *inRoot == QFileInfo(longHome).path() + "/c.sock" && inRoot->toUtf8().size() <= 103,
          [&] { return described(inRoot); });
    // Here the part up to "Group Containers/" alone takes 123 bytes, so moving one level up does
    // not help.
    check("clients: group socket: none when even the root's is too long",
          !ConnectPaths::groupSocketPath("/Users/" + QString(90, 'b') + "/Library/Group Containers/G/Connect"));
    check(
        "clients: the app-group listener is off in this test build (no group entitlement), so tests never touch a "
        "container",
        !ConnectPaths::appGroup() || qEnvironmentVariableIsSet("QUORLINE_CONNECT_GROUP_DIR"));
}

// Starts a real server with two sockets in temporary folders, sends one hello through the group
// socket, stops the server, and starts a second one whose group folder cannot be made.
void groupListener() {
    // The hello is granted by the automatic consent of development builds.
    if (UnitTests::skippedInRelease(QStringLiteral("clients: group listener"))) return;
    const QString mainDir = shortTempDir();
    const QString groupRoot = shortTempDir();
    const QString groupDir = groupRoot + "/Connect";
    QDir().mkpath(mainDir);
    QDir().mkpath(groupDir);
    // Removes the folders on every way out, including the early return when the start fails. It is
    // declared before the store and the server, so these locals are released first and the folders
    // go last.
    struct CleanUp {
        QString a, b;
        ~CleanUp() {
            QDir(a).removeRecursively();
            QDir(b).removeRecursively();
        }
    } cleanUp{mainDir, groupRoot};

    auto store = std::make_shared<ConnectStore>(mainDir + "/" + ConnectPaths::stateFileName());
    auto server = std::make_shared<ConnectServer>(mainDir, store, groupDir);
    // Consent is given without a person, which is why consentGranted can follow consentPending
    // within the waits below.
    server->autograntOverride = true;
    try {
        // Without a started server there are no sockets to look at, so a path error is reported as
        // one failed check and the group ends.
        server->start();
    } catch (const ConnectPathError& error) {
        check("clients: group listener: starts", false, [&] { return error.description(); });
        return;
    }
    const QString groupSocket = groupDir + "/c.sock";
    check("clients: group listener: Application Support socket as before, and the group socket",
          server->socketPath() == mainDir + "/connect.sock" && server->groupSocketPath() == groupSocket &&
              ConnectServer::isListening(server->socketPath()) && ConnectServer::isListening(groupSocket));

    const auto groupFile = jsonFile(groupDir + "/connect.json");
    const auto mainFile = jsonFile(server->discoveryURL());
    // The type is tested before the value is read, so a pid stored as text fails the check instead
    // of throwing.
    const bool pidMatches = groupFile && groupFile->contains("pid") && (*groupFile)["pid"].is_number_integer() &&
                            (*groupFile)["pid"].get<qint64>() == ::getpid();
    check("clients: group listener: each connect.json names its own socket",
          stringMember(groupFile, "socket", groupSocket) && stringMember(mainFile, "socket", server->socketPath()) &&
              pidMatches);
    check("clients: group listener: socket 0600, folder 0700",
          permissions(groupSocket) == 0600 && permissions(groupDir) == 0700);

    try {
        RawTestClient client(groupSocket);
        ConnectTestsA::pump(0.02);
        try {
            // A failed send is not reported here; it shows as missing messages in the loop below.
            client.send(ConnectTestsA::Fixture::hello("com.example.group"));
        } catch (...) {
        }
        std::vector<std::optional<QString>> types;
        for (int i = 0; i < 3; ++i) {
            const auto m = client.next(3);
            // A message that does not arrive is stored as empty, so the list has three entries and
            // the check can use indexes 0 to 2.
            types.push_back(m ? m->messageType() : std::nullopt);
        }
        // The grant must turn up in the store handed to the server, which shows that the group
        // socket has no separate record of consent.
        const auto grants = store->grants();
        const bool granted = std::any_of(grants.begin(), grants.end(),
                                         [](const GrantRecord& g) { return g.clientId == "com.example.group"; });
        check("clients: group listener: a hello on the group socket runs consent → welcome on the same server",
              types[0] == QStringLiteral("consentPending") && types[1] == QStringLiteral("consentGranted") &&
                  types[2] == QStringLiteral("welcome") && granted);
        client.close();
    } catch (const RawTestClient::RawError&) {
        check("clients: group listener: a client connects to the group socket", false);
    }

    // Has to come before the second server below, which uses the same main folder and socket path.
    server->stop();
    check("clients: group listener: stop removes both sockets and both connect.json",
          !QFileInfo::exists(groupSocket) && !QFileInfo::exists(groupDir + "/connect.json") &&
              !QFileInfo::exists(server->socketPath()) && !QFileInfo::exists(server->discoveryURL()));

    const QString blocker = shortTempDir();
    // A plain file stands where a folder is needed, so "Connect" cannot be created beneath it.
    // That makes the group side fail while the main folder stays usable.
    QFile(blocker).open(QIODevice::WriteOnly);
    auto second = std::make_shared<ConnectServer>(mainDir, store, blocker + "/Connect");
    bool threw = false;
    try {
        second->start();
    } catch (...) {
        threw = true;
    }
    // The failed side is left out, not raised as an error: start returns normally, groupSocketPath
    // is empty and the main socket answers.
    check("clients: group listener: a failure there leaves the Application Support socket serving",
          !threw && second->isRunning() && !second->groupSocketPath() &&
              ConnectServer::isListening(second->socketPath()));
    second->stop();
    // The blocker is not one of the two folders CleanUp removes, so it is deleted here.
    QFile::remove(blocker);
}

}  // namespace ConnectTestsClients
