/*
 * Carries one press at a time from handlePress to conclude. After the early checks a press toggles
 * the live session of the application in front, is asked of its connected clients in turn, or goes
 * to wake when none is connected. A request waits on a single timer, and client replies count only
 * while they match the pending press, its request id and the connection asked. An accepted read is
 * claimed first and then settled by readOutcome. The shared state is `press`, replaced by a newer
 * press and cleared by conclude, so late timers and replies find nothing to act on.
 */
#include "connect-sessions/HotkeyRouter.h"

#include <QRandomGenerator>
#include <algorithm>
#include <sys/random.h>

#include "connect-sessions/ConnectRouter.h"
#include "connect-sessions/SystemHotkeyEnvironment.h"
#include "connect/ConnectCatalog.h"
#include "connect/ConnectConnection.h"
#include "connect/ConnectReadingHost.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "core/Constants.h"
#include "core/Log.h"
#include "platform/files/Bundle.h"

namespace {

// True only for a non-empty text of ASCII letters, digits and . _ : - (and the space where
// allowed). Line breaks and control characters fail, so a text that passes cannot start a log line
// of its own.
bool plain(const QString& text, int maxChars, bool spaceAllowed) {
    if (text.isEmpty() || text.size() > maxChars) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                        u == '_' || u == ':' || u == '-' || (spaceAllowed && u == ' ');
        if (!ok) return false;
    }
    return true;
}

// Characters as the user counts them: one per code point.
qsizetype characterCount(const QString& text) { return text.toUcs4().size(); }

QString orDash(const std::optional<QString>& text) { return text ? *text : QStringLiteral("-"); }

QString pidText(const std::optional<pid_t>& pid) { return pid ? QString::number(*pid) : QStringLiteral("-"); }

}  // namespace

const QString& HotkeyRouter::safariBundleId() {
    static const QString v = QStringLiteral("com.apple.Safari");
    return v;
}

// conclude looks the reason up here: a press that ends with one of these does not run its
// fallback, because a newer press took over, the user cancelled, or the consent was refused too
// late for a reading to be expected.
const QSet<QString>& HotkeyRouter::silentReasons() {
    static const QSet<QString> v{QStringLiteral("superseded"), QStringLiteral("superseded-late"),
                                 QStringLiteral("cancelled")};
    return v;
}

QString ConnectWake::name(End end) {
    switch (end) {
    case End::connected: return QStringLiteral("connected");
    case End::declined: return QStringLiteral("declined");
    case End::noAnswer: return QStringLiteral("noAnswer");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so the compiler
    // can warn when an ending is added without a name.
    return {};
}

const std::shared_ptr<HotkeyRouter>& HotkeyRouter::shared() {
    static const std::shared_ptr<HotkeyRouter> v = make(std::make_shared<SystemHotkeyEnvironment>());
    return v;
}

// The constructor is private, so make_shared cannot reach it. The object must be owned by a
// shared_ptr from the start, since arm and the wakes take weak_from_this for their callbacks.
std::shared_ptr<HotkeyRouter> HotkeyRouter::make(std::shared_ptr<HotkeyEnvironment> environment) {
    return std::shared_ptr<HotkeyRouter>(new HotkeyRouter(std::move(environment)));
}

HotkeyRouter::HotkeyRouter(std::shared_ptr<HotkeyEnvironment> environment)
    : answerMs(ConnectLimits::answerMs),
      acceptedMs(ConnectLimits::acceptedMs),
      wakeMs(ConnectLimits::wakeMs),
      env(std::move(environment)) {
    // The default hooks look up the shared objects when called, not here, so a router made over
    // another environment can have them replaced before the first press touches the server or the
    // store.
    connections = [] { return ConnectServer::shared()->connections(); };
    settings = [] { return ConnectStore::shared()->settings(); };
    debugFallback = [] {
        if (auto host = ConnectRouter::shared()->host.lock()) host->fallbackRead();
    };
    log = [](const QString& line) { Log::connect("hotkey: " + line); };
    // No Safari on this platform: the extension cannot be reached.
    wakeSafariExtension = [] { Log::connect(QStringLiteral("hotkey: could not wake the Safari extension: -1")); };
    catalogWakeTemplate = [](const QString& bundleId) { return ConnectCatalogEntry::wakeTemplate(bundleId); };
    hotkeyMayWake = [](const QString& bundleId) {
        return ConnectCatalogEntry::hotkeyMayWake(bundleId, [] { return ConnectStore::shared()->grants(); });
    };
}

HotkeyRouter::~HotkeyRouter() = default;

QString HotkeyRouter::newRequestId() {
    QByteArray bytes(16, '\0');
    // A failed or short getrandom refills the whole buffer from Qt's generator: 4 words of 4 bytes
    // are the same 16 bytes.
    if (::getrandom(bytes.data(), bytes.size(), 0) != bytes.size())
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// At most 64 characters, no spaces: "notFocused" is logged as it is, "not focused" as "<11
// chars>", an empty text as "<0 chars>".
QString HotkeyRouter::safeToken(const QString& text) {
    if (plain(text, 64, false)) return text;
    return "<" + QString::number(characterCount(text)) + " chars>";
}

// Looser on spaces but shorter than safeToken: up to 40 characters. An absent or empty detail adds
// nothing to the line.
QString HotkeyRouter::safeDetail(const std::optional<QString>& detail) {
    if (!detail || detail->isEmpty()) return {};
    if (plain(*detail, 40, true)) return " detail=" + *detail;
    return " detail=<" + QString::number(characterCount(*detail)) + " chars withheld>";
}

bool HotkeyRouter::debugPressesAllowed(const QString& bundleIdentifier) {
    return !ConstantRules::isReleaseIdentifier(bundleIdentifier);
}

// Whole milliseconds, rounded down: 1,999,999 ns gives 1. A start that is not in the past gives 0,
// as the unsigned difference would otherwise wrap to a huge value.
quint64 HotkeyRouter::elapsedMs(quint64 since) const {
    const quint64 t = env->now();
    return t > since ? (t - since) / 1000000 : 0;
}

// The Safari extension's connection is matched by bundle id alone and its peer process is not
// consulted. For other connections the environment decides from the peer pid, and one without a
// pid never matches.
bool HotkeyRouter::resolves(const ConnectConnection& connection, const Frontmost& app) const {
    if (connection.isOwnSafariExtension) return app.bundleId && *app.bundleId == safariBundleId();
    const auto pid = connection.peerPid();
    return pid && env->resolves(*pid, app);
}

std::vector<HotkeyRouter::Connection> HotkeyRouter::candidates(const Frontmost& app) const {
    std::vector<Connection> out;
    for (const Connection& c : connections())
        if (c->isOpen() && c->phase.kind() == ConnectConnection::Phase::Kind::ready &&
            c->capabilities.contains(QStringLiteral("hotkey-target")) && resolves(*c, app))
            out.push_back(c);
    // The client heard from last comes first; on a tie, the one accepted later. askNext takes them
    // in this order.
    std::stable_sort(out.begin(), out.end(), [](const Connection& a, const Connection& b) {
        if (a->lastInboundAt() != b->lastInboundAt()) return a->lastInboundAt() > b->lastInboundAt();
        return a->acceptedAt() > b->acceptedAt();
    });
    return out;
}

// The press is stored in `press` before the checks, so each early return goes through conclude and
// is logged and recorded like the others. The order of the checks decides the reason: with Connect
// disabled, a press over the application itself still ends as "self".
void HotkeyRouter::handlePress(const std::optional<Frontmost>& frontmost, std::function<void()> fallback) {
    // The older press ends silently, so two quick presses do not run two fallbacks.
    if (press) conclude(press, Outcome::fellBack(QStringLiteral("superseded")));
    const ConnectSettings s = settings();
    // Only "document" is passed through; another stored value counts as "selection", so a client
    // sees one of these two.
    const QString prefer =
        s.prefer == QLatin1String("document") ? QStringLiteral("document") : QStringLiteral("selection");
    auto p = std::make_shared<PendingRequest>(nextNumber++, frontmost, prefer, env->now(), std::move(fallback));
    press = p;
    const QString n = "#" + QString::number(p->number);
    log(n + " front=" + (frontmost ? orDash(frontmost->bundleId) : QStringLiteral("none")) +
        " pid=" + pidText(frontmost ? frontmost->pid : std::nullopt));
    auto control = sessions.lock();
    if (!frontmost) {
        if (control) control->preemptByQuorline();
        conclude(p, Outcome::fellBack(QStringLiteral("noFrontmost")));
        return;
    }
    if (frontmost->isSelf) return conclude(p, Outcome::fellBack(QStringLiteral("self")));
    if (!s.enabled) return conclude(p, Outcome::fellBack(QStringLiteral("disabled")));
    if (!s.routeHotkey) return conclude(p, Outcome::fellBack(QStringLiteral("routingOff")));
    // A session that has not ended is toggled if its owner is the application in front. Otherwise
    // it is preempted and the press goes on to look for a client, so a press over a second
    // application starts a reading there.
    if (control) {
        const auto owner = control->activeOwnerConnectionId();
        const auto phase = control->activePhase();
        if (owner && phase && *phase != SessionPhase::ended) {
            Connection ownerConn;
            for (const Connection& c : connections())
                if (c->id() == *owner) {
                    ownerConn = c;
                    break;
                }
            if (ownerConn && resolves(*ownerConn, *frontmost)) {
                control->toggleActive();
                log(n + " toggle conn#" + QString::number(*owner) + " was=" + toString(*phase));
                return conclude(p, Outcome::toggled());
            }
            log(n + " preempts the session of conn#" + QString::number(*owner));
            control->preemptByQuorline();
            // Preempting runs code outside the router, which may start or cancel a press. Going on
            // with a press that is already concluded would send a request nobody waits for.
            if (!isLive(p)) return;
        }
    }
    // Only the ids are kept, not the connections, so a waiting candidate is not held open by the
    // press and is looked up again when its turn comes.
    const auto found = candidates(*frontmost);
    for (const Connection& c : found) p->candidates << c->id();
    log(n + " candidates=" + QString::number(found.size()));
    if (!p->candidates.isEmpty()) askNext(p, QStringLiteral("noTarget"));
    else wake(p);
}

void HotkeyRouter::cancelPress() {
    if (press) conclude(press, Outcome::fellBack(QStringLiteral("cancelled")));
}

void HotkeyRouter::debugPress(pid_t pid, std::function<void(const QString& reason)> suppressFallback) {
    debugPress(Frontmost::syntheticPid(pid), std::move(suppressFallback));
}

void HotkeyRouter::debugPress(const Frontmost& frontmost, std::function<void(const QString& reason)> suppressFallback) {
    // The plain fallback copies the user's selection: a release build never
    // lets a file in the Connect folder trigger it.
    if (!debugPressesAllowed(Bundle::identifier())) {
        log(QStringLiteral("debug press refused in the release variant"));
        return;
    }
    if (!suppressFallback) return handlePress(frontmost, debugFallback);
    std::weak_ptr<HotkeyRouter> weak = weak_from_this();
    // conclude records the outcome before it runs the fallback, so the last history entry is this
    // press's own and gives the reason. After a silent ending suppressFallback is not called, as
    // conclude skips the fallback then.
    handlePress(frontmost, [weak, suppressFallback] {
        QString reason = QStringLiteral("unknown");
        auto self = weak.lock();
        if (self && !self->history.empty() && self->history.back().kind() == Outcome::Kind::fellBack)
            reason = self->history.back().value();
        if (self) self->log("debug press: fallback suppressed reason=" + reason);
        suppressFallback(reason);
    });
}

// Drops candidates that closed or left the ready phase while they waited. When none is left the
// press falls back with the caller's reason: "noTarget" from handlePress, "declined" from
// readDeclined.
void HotkeyRouter::askNext(const Press& p, const QString& exhausted) {
    const auto all = connections();
    while (!p->candidates.isEmpty()) {
        const int id = p->candidates.takeFirst();
        // A fresh request id for each candidate, so a late reply from the one asked before no
        // longer matches the press.
        for (const Connection& c : all)
            if (c->id() == id && c->isOpen() && c->phase.kind() == ConnectConnection::Phase::Kind::ready)
                return ask(p, c, newRequestId());
    }
    conclude(p, Outcome::fellBack(exhausted));
}

void HotkeyRouter::ask(const Press& p, const Connection& connection, const QString& requestId) {
    // The state is complete before send, so a reply is matched against this request and not the
    // one before. Clearing `waking` moves a woken press into the ordinary request phase, where the
    // reply methods accept it.
    p->requestId = requestId;
    p->askedConnId = connection->id();
    p->accepted = false;
    p->waking = false;
    p->sentAt = env->now();
    const bool safari = connection->isOwnSafariExtension;
    // The Safari extension gets the longer of the two budgets, at least safariAcceptedMs. The
    // message carries the same figure, so the client knows the limit that readAccepted applies.
    p->acceptedBudget = safari ? std::max(acceptedMs, safariAcceptedMs) : acceptedMs;
    ConnectMessage message{{QStringLiteral("type"), QStringLiteral("readRequest")},
                           {QStringLiteral("requestId"), requestId},
                           {QStringLiteral("trigger"), QStringLiteral("hotkey")},
                           {QStringLiteral("prefer"), p->prefer},
                           {QStringLiteral("answerMs"), qint64(answerMs)},
                           {QStringLiteral("acceptedMs"), qint64(p->acceptedBudget)}};
    connection->send(message);
    log("#" + QString::number(p->number) + " → asked conn#" + QString::number(connection->id()) +
        " pid=" + pidText(connection->peerPid()) + (safari ? " safari" : "") + " req=" + requestId);
    // This first timer covers the wait for any sign from the client; readAccepted replaces it with
    // what is left of the longer budget.
    arm(p, answerMs);
    if (safari) wakeSafariExtension();
}

// A press has one timer, so arming cancels the one before. The callback holds weak pointers: the
// press owns the timer, and a strong pointer back could keep both alive.
void HotkeyRouter::arm(const Press& p, int ms) {
    if (p->timer) env->cancel(p->timer);
    std::weak_ptr<HotkeyRouter> weakSelf = weak_from_this();
    std::weak_ptr<PendingRequest> weakPress = p;
    p->timer = env->after(ms, [weakSelf, weakPress] {
        auto self = weakSelf.lock();
        auto p = weakPress.lock();
        // A claimed press no longer times out, since its read has arrived and readOutcome will
        // settle it.
        if (!self || !p || p->done || p->claimed || p != self->press) return;
        p->timer.reset();
        // `waking` is tested first; ask clears it, so a woken press that was then asked reports an
        // answer or accepted timeout instead.
        const QString reason = p->waking     ? QStringLiteral("wakeTimeout")
                               : p->accepted ? QStringLiteral("acceptedTimeout")
                                             : QStringLiteral("answerTimeout");
        self->log("#" + QString::number(p->number) + " " + reason + " → fallback req=" + orDash(p->requestId));
        self->conclude(p, Outcome::fellBack(reason));
    });
}

// A second acceptance of the same request is ignored, so a client cannot extend its time by
// repeating it.
void HotkeyRouter::readAccepted(const Connection& connection, const QString& requestId) {
    const Press p = press;
    if (!isLive(p) || p->waking || p->claimed || p->requestId != requestId || p->askedConnId != connection->id() ||
        p->accepted)
        return;
    p->accepted = true;
    const quint64 ms = elapsedMs(p->sentAt);
    // The budget runs from the sending, not from the acceptance: with 3000 ms and an acceptance
    // after 120 ms, 2880 remain. The signed arithmetic lets an overrun become 0 and not wrap.
    arm(p, int(std::max<qint64>(0, qint64(p->acceptedBudget) - qint64(ms))));
    log("#" + QString::number(p->number) + " accepted +" + QString::number(ms) + "ms req=" + requestId);
}

void HotkeyRouter::readDeclined(const Connection& connection, const QString& requestId, const QString& reason,
                                const std::optional<QString>& detail) {
    const Press p = press;
    if (!isLive(p) || p->waking || p->claimed || p->requestId != requestId || p->askedConnId != connection->id())
        return;
    log("#" + QString::number(p->number) + " declined " + safeToken(reason) + safeDetail(detail) + " +" +
        QString::number(elapsedMs(p->sentAt)) + "ms req=" + requestId);
    // Only "notFocused" passes the press on, since another client of the same application may hold
    // the focus. The limit counts from the press itself, so a chain of declines cannot put off the
    // fallback for long. Other reasons end the press at once.
    if (reason == QLatin1String("notFocused") && !p->candidates.isEmpty() &&
        elapsedMs(p->startedAt) < quint64(std::max(0, acceptedMs)))
        return askNext(p, QStringLiteral("declined"));
    conclude(p, Outcome::fellBack(QStringLiteral("declined")));
}

// Returns true at most once per request, which tells the caller to go on with the read. From then
// on timers, declines and a closed connection leave the press alone; it ends through readOutcome,
// a cancel or a newer press.
bool HotkeyRouter::claimsRead(const Connection& connection, const QString& requestId) {
    const Press p = press;
    if (isLive(p) && !p->waking && !p->claimed && p->requestId == requestId && p->askedConnId == connection->id()) {
        p->claimed = true;
        if (p->timer) env->cancel(p->timer);
        p->timer.reset();
        log("#" + QString::number(p->number) + " read +" + QString::number(elapsedMs(p->sentAt)) +
            "ms req=" + requestId);
        return true;
    }
    log("conn#" + QString::number(connection->id()) + " read for a dead request " + safeToken(requestId));
    return false;
}

// Counts only after claimsRead returned true for the same id. Without a session id the read was
// not started, and the press falls back.
void HotkeyRouter::readOutcome(const QString& requestId, const std::optional<QString>& startedSessionId) {
    const Press p = press;
    if (!isLive(p) || !p->claimed || p->requestId != requestId) return;
    conclude(p,
             startedSessionId ? Outcome::routed(*startedSessionId) : Outcome::fellBack(QStringLiteral("readRejected")));
}

void HotkeyRouter::connectionClosed(const Connection& connection) {
    // No return here: the same connection may also matter to the pending press below.
    if (connectWake && connectWake->connId == connection->id()) endConnectWake(connectWake, ConnectWake::End::declined);
    const Press p = press;
    if (!isLive(p) || p->claimed) return;
    // Before a hello wakeConnId is empty and equals no id, so an unrelated closing does not end a
    // waking press.
    const std::optional<int> ofInterest = p->waking ? p->wakeConnId : p->askedConnId;
    if (ofInterest != connection->id()) return;
    log("#" + QString::number(p->number) + " conn#" + QString::number(connection->id()) + " closed mid-request");
    conclude(p, Outcome::fellBack(QStringLiteral("disconnected")));
}

// Repeated calls for the same press do nothing, which keeps it to one outcome. The fallback comes
// last: by then the timer is gone, `press` is empty and the history is written, so a fallback that
// starts a new press finds a consistent router.
void HotkeyRouter::conclude(Press p, const Outcome& outcome) {
    if (p->done) return;
    p->done = true;
    p->outcome = outcome;
    if (p->timer) env->cancel(p->timer);
    p->timer.reset();
    // Guarded, so concluding an older press cannot clear a newer one.
    if (p == press) press.reset();
    history.push_back(outcome);
    // Keeps the newest 64 outcomes; the 65th drops the first.
    if (history.size() > 64) history.erase(history.begin(), history.end() - 64);
    const QString ms = " +" + QString::number(elapsedMs(p->startedAt)) + "ms";
    const QString n = "#" + QString::number(p->number);
    switch (outcome.kind()) {
    case Outcome::Kind::routed:
        log(n + " outcome routed session=" + safeToken(outcome.value()) +
            " via=" + (p->viaWake ? "wake" : "connection") + ms);
        break;
    case Outcome::Kind::toggled: log(n + " outcome toggled" + ms); break;
    case Outcome::Kind::fellBack: {
        const bool silent = silentReasons().contains(outcome.value());
        log(n + " outcome " + (silent ? "superseded" : "fallback") + " reason=" + outcome.value() + ms);
        if (!silent && p->fallback) p->fallback();
        break;
    }
    }
}
