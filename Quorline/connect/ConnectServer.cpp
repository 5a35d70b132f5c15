/*
 * Runs the Connect service: it opens the main socket and, when a group folder is given, a second
 * one, announces each in a discovery file, and admits connections from processes of the same user.
 * Both sockets feed acceptConnections, which applies the uid check and the limits on connections
 * still waiting for their hello before a connection enters the table all_. Timers and callbacks
 * hold the server or connection weakly and do nothing once it is gone. stop() undoes start(), and
 * messages and hotkeys go to collaborators that may disappear at any time.
 */
#include "connect/ConnectServer.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QProcessEnvironment>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "connect/ConnectConnection.h"
#include "connect/ConnectConsentUI.h"
#include "connect/ConnectDiscovery.h"
#include "connect/ConnectListener.h"
#include "connect/ConnectMessageSink.h"
#include "connect/ConnectPaths.h"
#include "connect/ConnectStore.h"
#include "connect/ConnectWire.h"
#include "connect/ConsentHandle.h"
#include "connect/HotkeyRouting.h"
#include "connect/ProcessAncestry.h"
#include "core/Constants.h"
#include "core/Log.h"
#include "platform/files/Bundle.h"
#include "platform/process/SocketPeer.h"
#include "synthesis/VoiceCatalog.h"

// Created on the first call, with the folders as the environment gives them at that moment; later
// changes to the environment do not move it.
const std::shared_ptr<ConnectServer>& ConnectServer::shared() {
    static const std::shared_ptr<ConnectServer> server =
        std::make_shared<ConnectServer>(ConnectPaths::dir(), ConnectStore::shared(), ConnectPaths::groupDir());
    return server;
}

// The folder is cleaned because start() compares strings built from it with the cleaned path from
// ConnectPaths::socketPath. The lookups for code, parents, time, team and voices are stored as
// function members with these defaults. The parent lookup passes -1 as the descriptor, which
// selects resolution by process id.
ConnectServer::ConnectServer(const QString& dir, std::shared_ptr<ConnectStore> store,
                             const std::optional<QString>& groupDir)
    : dir(QDir::cleanPath(dir)),
      store(std::move(store)),
      groupDir(groupDir ? std::optional<QString>(QDir::cleanPath(*groupDir)) : std::nullopt),
      consentTimeoutSeconds(ConnectLimits::consentTimeoutSeconds),
      resolveCode([](int fd, std::optional<pid_t> pid) { return ConnectIdentity::resolveCode(fd, pid); }),
      resolveParentPid([](pid_t pid) { return ProcessAncestry::parentPid(pid); }),
      resolveParentCode([](pid_t pid) { return ConnectIdentity::resolveCode(-1, pid); }),
      now([] { return QDateTime::currentDateTimeUtc(); }),
      ownTeamId([] { return ConnectIdentity::ownTeamId(); }),
      voiceLanguages([] {
          std::vector<VoiceLanguage> languages;
          for (const LanguageCapability& capability : VoiceCatalog::shared().capabilities()) {
              // A language without usable voices is still listed, with an empty voice list.
              VoiceLanguage language{capability.code, {}};
              // A voice read by a backup is named with it, and why, as the picker names it.
              for (const VoiceOption& voice : capability.usableVoices())
                  language.voices.push_back({voice.id, VoiceCatalog::nameWithBackup(voice.name, voice)});
              languages.push_back(std::move(language));
          }
          return languages;
      }),
      defaultVoiceId([] { return std::optional<QString>{}; }) {}

// The loop runs over a copy of the table, which keeps each connection alive until its finish() has
// returned.
ConnectServer::~ConnectServer() {
    // Without the weak self a connection can no longer reach the server;
    // closing here only releases the sockets.
    for (auto& [id, connection] : std::map<int, Connection>(all_)) connection->finish();
}

const QString& ConnectServer::ownSafariClientId() {
    static const QString id = QStringLiteral("com.fenwixlabs.quorline.safari");
    return id;
}

QString ConnectServer::serverVersion() {
    const QString version = Bundle::version();
    // An empty bundle version is replaced, so the discovery files are given a non-empty version.
    return version.isEmpty() ? QStringLiteral("0") : version;
}

// The table can still hold connections that have closed but have not been removed; those are left
// out. The result shares ownership, so its entries outlive a later removal.
std::vector<ConnectServer::Connection> ConnectServer::connections() const {
    std::vector<Connection> open;
    for (const auto& [id, connection] : all_)
        if (connection->isOpen()) open.push_back(connection);
    return open;
}

// A plain file path despite the name, built from this server's own folder rather than from
// ConnectPaths::dir().
QString ConnectServer::discoveryURL() const { return dir + "/" + ConnectPaths::discoveryFileName(); }

bool ConnectServer::debugAutogrant() const {
    // The release test comes first, so neither the override nor the variable has an effect in a
    // release build. Elsewhere an override wins over the environment, even when it is false.
    if (kIsReleaseVariant()) return false;
    if (autograntOverride) return *autograntOverride;
    return qEnvironmentVariable("QUORLINE_CONNECT_AUTOGRANT") == QLatin1String("1");
}

bool ConnectServer::debugTriggerEnabled() const {
    if (kIsReleaseVariant()) return false;
    if (debugTriggerOverride) return *debugTriggerOverride;
    // A test home turns the trigger on without the variable, but an override of false still turns
    // it off.
    if (kTestHome()) return true;
    return qEnvironmentVariable("QUORLINE_CONNECT_DEBUG") == QLatin1String("1");
}

bool ConnectServer::isListening(const QString& path) { return ConnectListener::isListening(path); }

// Does nothing when already running. The socket is opened before its discovery file is written, so
// a client that reads the file finds a socket that is already listening. If the writing fails, the
// listener is closed and the error passed on, with isRunning_ still false so that start() can be
// called again. The server must be owned by a shared_ptr, otherwise weak_from_this() is empty and
// the callbacks do nothing.
void ConnectServer::start() {
    if (isRunning_) return;
    ConnectPaths::ensureDirectory(dir);
    const QString path = ConnectPaths::socketPath(dir);
    // A difference means the fallback location was chosen. That folder is separate from dir and
    // has to exist before the socket can be bound in it.
    if (path != dir + "/" + ConnectPaths::socketFileName()) ConnectPaths::ensureFallbackSocketDir();
    {
        // Two instances starting together must not both find the socket
        // dead and replace each other's.
        ConnectStartLock lock(dir);
        std::weak_ptr<ConnectServer> weak = weak_from_this();
        // The server owns the listener, so a strong reference in its callback would form a cycle
        // and neither would be freed.
        auto listener = ConnectListener::open(path, [weak](int fd) {
            if (auto self = weak.lock()) self->acceptConnections(fd);
        });
        try {
            ConnectDiscovery::write(discoveryURL(), path, serverVersion());
        } catch (...) {
            listener->close();
            throw;
        }
        listener_ = std::move(listener);
        socketPath_ = path;
        isRunning_ = true;
        // Called inside the lock's scope, so the group socket gets the same protection against a
        // second instance.
        startGroupListener();
    }

    std::weak_ptr<ConnectServer> weak = weak_from_this();
    revokeObserver_ = NotificationCenter::shared().addObserver(
        ConnectStore::didRevoke(),
        [weak](const Notification& n) {
            if (auto self = weak.lock()) self->grantRevoked(n);
        },
        store.get());
    disableObserver_ = NotificationCenter::shared().addObserver(
        ConnectStore::didDisable(),
        [weak](const Notification&) {
            if (auto self = weak.lock()) self->connectDisabled();
        },
        store.get());
    // Evaluated once, so the watch and the log line below agree.
    const bool trigger = debugTriggerEnabled();
    if (trigger) watchDirectory();
    QString line = "listening socket=" + path;
    if (debugAutogrant()) line += " autogrant";
    if (trigger) line += " debug-trigger";
    Log::connect(line);
}

// The group socket is an extra: a ConnectPathError here is logged and the main socket keeps
// serving. It runs the same sequence as start(), with its own folder and discovery file.
void ConnectServer::startGroupListener() {
    if (!groupDir) return;
    try {
        ConnectPaths::ensureDirectory(*groupDir);
        const std::optional<QString> path = ConnectPaths::groupSocketPath(*groupDir);
        // Neither the group folder nor its parent gives a path short enough to bind.
        if (!path) {
            Log::connect(QStringLiteral("group socket path too long; Safari can't connect"));
            return;
        }
        std::weak_ptr<ConnectServer> weak = weak_from_this();
        auto listener = ConnectListener::open(*path, [weak](int fd) {
            if (auto self = weak.lock()) self->acceptConnections(fd);
        });
        try {
            ConnectDiscovery::write(*groupDir + "/" + ConnectPaths::discoveryFileName(), *path, serverVersion());
        } catch (...) {
            listener->close();
            throw;
        }
        // Set only after both the socket and the discovery file are in place, so stop() can take a
        // filled groupSocketPath_ as the sign that there is a group discovery file to remove.
        groupListener_ = std::move(listener);
        groupSocketPath_ = path;
        Log::connect("listening group socket=" + *path);
    } catch (const ConnectPathError& error) {
        Log::connect("group socket not started: " + error.description());
    }
}

void ConnectServer::stop() {
    if (!isRunning_) return;
    // Cleared before the teardown, so a nested call to stop() from one of the steps below returns
    // at once.
    isRunning_ = false;
    // Works on a copy because removeConnection erases from all_, which would invalidate an
    // iterator over the table itself. The copy also keeps each connection alive through both
    // calls.
    for (auto& [id, connection] : std::map<int, Connection>(all_)) {
        connection->close();
        connection->finish();
    }
    all_.clear();
    // Dropped after the connections and before the discovery files are removed; all of this
    // happens before the final flush of the store.
    listener_.reset();
    groupListener_.reset();
    if (groupDir && groupSocketPath_)
        ConnectDiscovery::removeIfOwn(*groupDir + "/" + ConnectPaths::discoveryFileName());
    groupSocketPath_.reset();
    dirWatch_.reset();
    NotificationCenter::shared().removeObserver(revokeObserver_);
    NotificationCenter::shared().removeObserver(disableObserver_);
    revokeObserver_.reset();
    disableObserver_.reset();
    ConnectDiscovery::removeIfOwn(discoveryURL());
    // A revocation or switch-off whose save failed gets one more try.
    store->flush();
    Log::connect(QStringLiteral("stopped"));
}

// Serves both listening sockets and handles at most maxAcceptsPerTurn peers per call, so a flood
// of connections cannot hold up the main loop. The inexpensive checks come first; code identity is
// resolved only for peers that pass them. Until the connection object is made, each refusal has to
// close fd itself.
void ConnectServer::acceptConnections(int listenFd) {
    // The rest waits for the next turn, which reads the hellos that came
    // meanwhile and closes what went.
    for (int accepted = 0; accepted < maxAcceptsPerTurn; ++accepted) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // An interrupted call is retried but uses up one of the turn's attempts. Other errors
            // end the turn.
            if (errno == EINTR) continue;
            // The waiting peer stays queued and keeps the socket readable:
            // without a pause the main loop would spin on it.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pauseAccepting(listenFd);
            return;
        }
        // A successful accept ends the shortage, so the next one is logged again.
        descriptorShortageLogged_ = false;
        const std::optional<PeerCredentials> peer = SocketPeer::credentials(fd);
        // Credentials that cannot be read are treated like those of another user.
        if (!peer || peer->uid != ::getuid()) {
            Log::connect(QStringLiteral("rejected a peer with a foreign uid"));
            ::close(fd);
            continue;
        }
        // A process id below 1 carries no usable identity and is kept as unknown, so it is never
        // used for a lookup.
        const std::optional<pid_t> pid = peer->pid >= 1 ? std::optional<pid_t>(peer->pid) : std::nullopt;
        // A program that starts many processes is still one peer.
        const pid_t pgid = pid ? ::getpgid(*pid) : -1;
        // Falls back to the process id when the group cannot be read. With neither known the value
        // is empty, and since empty optionals compare equal, all such peers share one allowance.
        const std::optional<pid_t> group = pgid >= 1 ? std::optional<pid_t>(pgid) : pid;
        // Tested before the newcomer is added: with a limit of 4, a group that has 4 waiting is
        // refused its fifth and can connect again once one of them says hello or closes.
        if (awaitingHelloCount(group) >= maxAwaitingHelloPerPeer) {
            Log::connect(QStringLiteral(
                "closed a new connection: too many of its process group are still waiting to say hello"));
            // The client learns why rather than meeting a bare closed socket.
            const QByteArray refusal = ConnectWire::frame(ConnectWire::errorMessage(
                QStringLiteral("rateLimited"),
                QStringLiteral("Too many connections are waiting to say hello; try again."), true));
            (void)!::send(fd, refusal.constData(), static_cast<size_t>(refusal.size()), MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }
        // A full pool makes room by dropping its oldest silent connection:
        // refusing the newcomer would let a few processes that each keep
        // their share of silent connections lock every honest client out.
        if (awaitingHelloCount() >= maxAwaitingHello) closeOldestAwaitingHello();
        std::optional<ConnectCodeInfo> code = resolveCode(fd, pid);
        const auto seen =
            ConnectIdentity::lookThroughBridge(code, ownTeamId(), pid, resolveParentPid, resolveParentCode);
        // Three outcomes: no outer value means an ordinary peer whose own code is kept, an outer
        // value with nothing inside means refusal, and a filled one replaces the code. In the last
        // case the connection carries the browser's code, while pid and group remain those of the
        // connecting process.
        if (seen) {
            if (!*seen) {
                Log::connect(QStringLiteral("rejected the browser bridge: its parent is gone or unsigned"));
                ::close(fd);
                continue;
            }
            code = *seen;
        }
        // Ids increase and are not reused while the server lives; closeOldestAwaitingHello depends
        // on this to tell age from table order.
        const int id = nextConnectionId_++;
        Connection connection = ConnectConnection::make(id, fd, pid, weak_from_this());
        connection->codeInfo = code;
        connection->peerGroup = group;
        // The table's reference keeps the connection alive once this function returns. Code and
        // group are filled in before it becomes visible there.
        all_[id] = connection;
        Log::connect("conn#" + QString::number(id) +
                     " accepted peerPid=" + (pid ? QString::number(*pid) : QStringLiteral("unknown")));
        // The timer is not cancelled when a hello arrives; it checks on firing whether the
        // connection still exists, is open and is still waiting. The weak reference keeps it from
        // prolonging the life of a closed connection.
        MainQueue::after(helloTimeoutSeconds, [weak = std::weak_ptr<ConnectConnection>(connection)] {
            const auto c = weak.lock();
            if (!c || !c->isOpen() || c->phase.kind() != ConnectConnection::Phase::Kind::awaitingHello) return;
            Log::connect(QStringLiteral("conn#%1 closed: no hello in time").arg(c->id()));
            c->finish();
        });
    }
}

// Counted from the table each time, so there is no separate counter to keep in step when a
// connection closes or changes phase.
int ConnectServer::awaitingHelloCount() const {
    int count = 0;
    for (const auto& [id, c] : all_)
        if (c->isOpen() && c->phase.kind() == ConnectConnection::Phase::Kind::awaitingHello) ++count;
    return count;
}

void ConnectServer::closeOldestAwaitingHello() {
    // A hello already sent is read first: that connection is past waiting
    // and never the one closed, however the others spread over processes.
    std::vector<Connection> waiting;
    for (const auto& [id, c] : all_)
        if (c->isOpen() && c->phase.kind() == ConnectConnection::Phase::Kind::awaitingHello) waiting.push_back(c);
    // Reading can change a connection's phase or close it, and may thereby alter all_. The
    // separate list gathered above keeps this loop valid and the connections alive.
    for (const Connection& c : waiting) c->readWaiting();
    std::map<std::optional<pid_t>, int> held;
    std::vector<Connection> candidates;
    for (const Connection& c : waiting) {
        // Checks the state again after the reading and counts per group only those still waiting,
        // so the shares in held are up to date.
        if (!c->isOpen() || c->phase.kind() != ConnectConnection::Phase::Kind::awaitingHello) continue;
        candidates.push_back(c);
        ++held[c->peerGroup];
    }
    if (candidates.size() < waiting.size() || candidates.empty()) return;  // a place came free
    // The place comes from one that has sent nothing over one that began a
    // line, then from the process group holding the most, then the oldest:
    // ids rise with each accept, and the candidates are in id order.
    const auto rank = [&](const Connection& c) { return std::pair(!c->hasPartialFrame(), held[c->peerGroup]); };
    Connection chosen = candidates.front();
    // The strict comparison leaves ties with the lower id. Say 4 is in group A and 5 and 7 in
    // group B, all silent: the ranks are (true, 1), (true, 2) and (true, 2), so 5 is closed. Had 5
    // begun a line, its rank would be (false, 2) and 7 would go instead.
    for (const Connection& c : candidates)
        if (rank(c) > rank(chosen)) chosen = c;
    Log::connect(
        QStringLiteral("conn#%1 closed: the oldest still waiting to say hello, to make room").arg(chosen->id()));
    chosen->refuse(QStringLiteral("rateLimited"),
                   QStringLiteral("Too many connections are waiting to say hello; try again."));
}

// Takes part in the per-group limit. An empty peerGroup matches the connections whose group is
// unknown, not every connection.
int ConnectServer::awaitingHelloCount(std::optional<pid_t> peerGroup) const {
    int count = 0;
    for (const auto& [id, c] : all_)
        if (c->isOpen() && c->phase.kind() == ConnectConnection::Phase::Kind::awaitingHello &&
            c->peerGroup == peerGroup)
            ++count;
    return count;
}

void ConnectServer::pauseAccepting(int listenFd) {
    // Finds the listener by descriptor, so only the socket that ran into the shortage pauses. A
    // descriptor that belongs to neither is ignored.
    ConnectListener* listener = listener_ && listener_->fd() == listenFd             ? listener_.get()
                                : groupListener_ && groupListener_->fd() == listenFd ? groupListener_.get()
                                                                                     : nullptr;
    if (!listener) return;
    // One flag covers both listeners: a lasting shortage is logged once, not at each retry, until
    // an accept succeeds.
    if (!descriptorShortageLogged_) {
        Log::connect(QStringLiteral("cannot accept connections: no file descriptors left; retrying"));
        descriptorShortageLogged_ = true;
    }
    listener->pause(acceptBackoffSeconds);
}

void ConnectServer::connectionGone(const Connection& connection) {
    // The handle is taken out of the connection before it is withdrawn, so a nested call finds
    // none and cannot withdraw it twice.
    if (auto handle = std::move(connection->consentHandle)) {
        connection->consentHandle.reset();
        handle->withdraw();
    }
    // The sink hears of the closing before the hotkey router, and either may already be gone. The
    // entry in all_ stays; removeConnection takes it out.
    if (auto s = sink.lock()) s->connectionWillClose(connection);
    if (auto h = hotkey.lock()) h->connectionClosed(connection);
}

// An unknown id is harmless. Erasing may release the last reference, so a caller that still needs
// the connection must hold its own.
void ConnectServer::removeConnection(int id) { all_.erase(id); }

// Null once the sink is gone. The returned pointer keeps it alive while the caller uses it; the
// hotkey router below is handed out the same way.
std::shared_ptr<ConnectMessageSink> ConnectServer::messageSink() const { return sink.lock(); }

std::shared_ptr<HotkeyRouting> ConnectServer::hotkeyRouter() const { return hotkey.lock(); }
