// The router's dispatch, command budget, session look-up and controls; the
// start of a read is in ConnectRouterRead.cpp.
#include "connect-sessions/ConnectRouter.h"

#include <QSet>
#include <cmath>
#include <ctime>

#include "connect-sessions/ConnectSessionController.h"
#include "connect/ClientText.h"
#include "connect/ConnectConnection.h"
#include "connect/ConnectReadingHost.h"
#include "connect/ConnectRecords.h"
#include "connect/HotkeyRouting.h"
#include "core/Log.h"
#include "reading/Reader.h"
#include "synthesis/VoiceCatalog.h"

namespace {

// One second in nanoseconds, the unit that now() returns.
constexpr quint64 kBudgetWindow = 1000000000ULL;

// The monotonic clock ignores changes to the wall clock, so a clock adjustment can neither stretch
// nor cut a budget window. 2 s and 5 ns give 2000000005.
quint64 uptimeNanoseconds() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<quint64>(ts.tv_sec) * 1000000000ULL + static_cast<quint64>(ts.tv_nsec);
}

// The client's own message id, copied so that a reply can repeat it; none when the message carries
// no id.
std::optional<JSONValue> idOf(const ConnectMessage& message) {
    if (const JSONValue* id = message.member(QStringLiteral("id"))) return *id;
    return std::nullopt;
}

// The first `count` characters, never half a surrogate pair.
QString leftCharacters(const QString& text, int count) {
    // Counts UTF-16 units while the loop counts characters: for an emoji followed by ab, a count
    // of 2 gives 2 + 1 = 3 units.
    qsizetype units = 0;
    for (int n = 0; n < count && units < text.size(); ++n)
        units += (text[units].isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return text.left(units);
}

}  // namespace

const std::shared_ptr<ConnectRouter>& ConnectRouter::shared() {
    // Never deleted, so the router is not torn down during process exit.
    static const auto* router = new std::shared_ptr<ConnectRouter>(std::make_shared<ConnectRouter>());
    return *router;
}

// Sets the default voice lookup, playback factory and clock. They are plain callable members, so
// they can be replaced without touching the dispatch code.
ConnectRouter::ConnectRouter() {
    resolveVoice = [](const QString& voiceId) -> std::optional<LanguagePref> {
        const auto found = VoiceCatalog::shared().lookup(voiceId);
        // An unknown voice yields nothing, which setActiveVoice takes as a reason to leave the
        // session alone.
        if (!found) return std::nullopt;
        return LanguagePref{found->code, found->voice.provider, found->voice.id};
    };
    makePlayback = [](const std::vector<SentencePtr>& sentences, const QString& voice, double speed,
                      const std::vector<LanguagePref>& languages) -> std::shared_ptr<ConnectPlayback> {
        return Reader::make(sentences, voice, speed, languages, std::nullopt, std::nullopt);
    };
    now = uptimeNanoseconds;
}

ConnectRouter::~ConnectRouter() = default;

double ConnectRouter::clamp(double rate) { return ConnectLimits::rateRange.clamped(rate); }

QString ConnectRouter::token(const QString& id) { return ClientText::token(id); }

// ---- dispatch ---------------------------------------------------------------

void ConnectRouter::connectionDidReceive(const Connection& connection, const QString& type,
                                         const ConnectMessage& message) {
    static const QSet<QString> commands = {"read", "append", "pause", "resume", "stop", "seek", "setRate"};
    // Holds the router until dispatch returns, even if something called from here drops the last
    // other reference.
    const auto keep = shared_from_this();
    if (!commands.contains(type)) {
        // A message without an id gets no error reply here, as there is nothing for the client to
        // match it to; the same holds for the budget refusal below.
        if (const auto id = idOf(message))
            connection->sendError(QStringLiteral("unknownType"),
                                  "Unknown message type " + leftCharacters(type, 40) + ".", id);
        return;
    }
    // Charged before the command is looked at, so one that later fails its checks has used up
    // budget as well.
    if (!withinBudget(connection)) {
        if (const auto id = idOf(message))
            connection->sendError(QStringLiteral("rateLimited"), QStringLiteral("Too many commands; slow down."), id,
                                  message.string(QStringLiteral("sessionId")));
        return;
    }
    if (type == QLatin1String("read")) dispatchRead(connection, message);
    else if (type == QLatin1String("append")) append(connection, message);
    else control(connection, type, message);
}

// Counts commands per connection in fixed windows of one second. A window opened at 5.0 s still
// counts a command at 5.9 s; one at 6.0 s opens a new window and is number 1 there. The first
// controlsPerSecond commands of a window pass and the rest are refused.
bool ConnectRouter::withinBudget(const Connection& connection) {
    const quint64 t = now();
    int previous = 0;
    Budget& entry = budget_[connection->id()];
    // A count of zero marks an entry without a window yet. The unsigned subtraction gives the
    // elapsed time as long as the clock does not run backwards.
    if (entry.count == 0 || t - entry.windowStart >= kBudgetWindow) entry.windowStart = t;
    else previous = entry.count;
    // Refused commands count too, so a flood never refreshes its window.
    entry.count = previous + 1;
    return entry.count <= controlsPerSecond;
}

void ConnectRouter::dispatchRead(const Connection& connection, const ConnectMessage& message) {
    const JSONValue* requestId = message.member(QStringLiteral("requestId"));
    // A null requestId counts as absent, so the read starts as an ordinary one.
    if (!requestId || requestId->isNull()) {
        startRead(connection, message, false);
        return;
    }
    const auto request = requestId->stringValue();
    const auto router = hotkey.lock();
    // The request is claimed before the read starts, so a stale or foreign id cannot interrupt
    // what is being read now. A requestId that is not a string is refused in the same way.
    if (!request || !router || !router->claimsRead(connection, *request)) {
        connection->sendError(QStringLiteral("unknownRequest"),
                              QStringLiteral("No pending hotkey request with that id; the read was not started."),
                              idOf(message), message.string(QStringLiteral("sessionId")));
        Log::connect("conn#" + QString::number(connection->id()) + " read for a dead hotkey request; not started");
        return;
    }
    // A value returned by startRead means that the read was refused.
    const auto refused = startRead(connection, message, true);
    // The weak pointer is locked afresh, since the hotkey side may have gone away during
    // startRead. It is told the session id on success and nothing on refusal, so the claimed
    // request is settled either way.
    if (const auto h = hotkey.lock())
        h->readOutcome(*request, refused ? std::nullopt : message.string(QStringLiteral("sessionId")));
}

// Finds the live session a command names and checks that this connection owns it. Each failure is
// answered here, so callers simply return on null. An ended session is reported as noSession even
// when the id matches, because live() leaves it out.
ConnectRouter::Session ConnectRouter::lookUp(const Connection& connection, const ConnectMessage& message) {
    const auto sid = message.string(QStringLiteral("sessionId"));
    if (!sid) {
        connection->sendError(QStringLiteral("invalidArgument"), QStringLiteral("sessionId is required."),
                              idOf(message), std::nullopt, false, {{"field", "sessionId"}});
        return nullptr;
    }
    if (const Session session = live(); session && session->sessionId() == *sid) {
        if (session->ownerId() == connection->id()) return session;
        connection->sendError(QStringLiteral("notOwner"), QStringLiteral("This connection does not own that session."),
                              idOf(message), sid);
        return nullptr;
    }
    connection->sendError(QStringLiteral("noSession"), QStringLiteral("No live session with that id."), idOf(message), sid);
    return nullptr;
}

// Confirms a command, but stays silent when the client sent no id to match the reply to.
void ConnectRouter::ok(const Connection& connection, const ConnectMessage& message, const QString& sessionId) {
    const auto id = idOf(message);
    if (!id) return;
    connection->send(ConnectMessage{{"type", "ok"}, {"id", *id}, {"sessionId", sessionId}});
}

// Checks the whole message before the session is touched: a malformed append is refused and leaves
// the reading as it was, while one that breaks the size limit ends the session.
void ConnectRouter::append(const Connection& connection, const ConnectMessage& message) {
    const Session session = lookUp(connection, message);
    if (!session) return;
    const QString& sid = session->sessionId();
    auto refuse = [&](const QString& text, const char* field) {
        connection->sendError(QStringLiteral("invalidArgument"), text, idOf(message), sid, false, {{"field", field}});
    };
    const auto text = message.string(QStringLiteral("text"));
    if (!text) return refuse(QStringLiteral("text must be a string."), "text");
    // Once a chunk has arrived with more false the text is closed, and later appends are refused.
    if (!session->assembler().moreExpected()) return refuse(QStringLiteral("The session is not expecting more text."), "more");
    const JSONValue* moreValue = message.member(QStringLiteral("more"));
    // Tests whether the value is a boolean at all, not whether it is true, so an explicit false
    // passes.
    if (moreValue && !moreValue->boolValue()) return refuse(QStringLiteral("more must be a boolean."), "more");
    // A missing more means false, which makes this chunk the last one.
    const bool more = moreValue && *moreValue->boolValue();
    const qint64 bytes = ChunkAssembler::utf8Size(*text);
    // The limit covers the whole session including this chunk, and a total exactly at the limit
    // still passes. The size is worked out before appending, so the text that is too long is never
    // stored.
    if (session->assembler().utf8Bytes() + bytes > ConnectLimits::maxTextBytes) {
        connection->sendError(QStringLiteral("limitExceeded"),
                              "Session text exceeds " + QString::number(ConnectLimits::maxTextBytes) + " bytes.",
                              idOf(message), sid);
        session->end(QStringLiteral("error"), std::nullopt);
        return;
    }
    // Confirmed before the text is handed over, so the client sees its ok ahead of anything the
    // session sends because of the new text.
    ok(connection, message, sid);
    Log::connect("session " + token(sid) + " append len=" + QString::number(text->size()) +
                 " utf8=" + QString::number(bytes) + " more=" + (more ? "true" : "false"));
    session->append(*text, more);
}

// Handles the commands that act on a running session. In each branch the arguments are checked
// first, then ok is sent, then the session acts, so a client never gets both an ok and an error
// for one command, and the ok precedes messages caused by the action.
void ConnectRouter::control(const Connection& connection, const QString& type, const ConnectMessage& message) {
    const Session session = lookUp(connection, message);
    if (!session) return;
    // A copy, as the log line at the end still needs the id after the session may have ended.
    const QString sid = session->sessionId();
    if (type == QLatin1String("pause")) {
        ok(connection, message, sid);
        session->pause();
    } else if (type == QLatin1String("resume")) {
        ok(connection, message, sid);
        session->resume();
    } else if (type == QLatin1String("stop")) {
        ok(connection, message, sid);
        session->end(QStringLiteral("stopped"), std::nullopt);
    } else if (type == QLatin1String("seek")) {
        const auto offset = message.integer(QStringLiteral("offset"));
        if (!offset) {
            connection->sendError(QStringLiteral("invalidArgument"), QStringLiteral("offset must be an integer."),
                                  idOf(message), sid, false, {{"field", "offset"}});
            return;
        }
        const int length = session->assembler().utf16Length();
        // An offset equal to the length is allowed: a text of 100 units takes 0 to 100. The length
        // counts the text received so far, not what is still to be appended. The check also makes
        // the later cast to int lossless.
        if (*offset < 0 || *offset > length) {
            connection->sendError(QStringLiteral("invalidOffset"),
                                  "offset " + QString::number(*offset) + " exceeds text length " +
                                      QString::number(length) + ".",
                                  idOf(message), sid);
            return;
        }
        ok(connection, message, sid);
        session->seek(static_cast<int>(*offset));
    } else {  // setRate
        const auto rate = message.number(QStringLiteral("rate"));
        // Zero, negative, infinite and NaN rates are refused. A positive rate outside the
        // supported range is accepted and moved to the nearest limit by clamp.
        if (!rate || !std::isfinite(*rate) || *rate <= 0) {
            connection->sendError(QStringLiteral("invalidArgument"), QStringLiteral("rate must be a positive number."),
                                  idOf(message), sid, false, {{"field", "rate"}});
            return;
        }
        ok(connection, message, sid);
        session->setRate(clamp(*rate));
    }
    Log::connect("session " + token(sid) + " " + type);
}

// ---- the server's hooks ------------------------------------------------------

void ConnectRouter::connectionDidBecomeReady(const Connection&) {}

void ConnectRouter::connectionWillClose(const Connection& connection) {
    // Drops the connection's counter, so the table does not grow with closed connections.
    budget_.erase(connection->id());
    if (activeSession && activeSession->ownerId() == connection->id()) {
        // The local copy keeps the session alive while it ends, even if activeSession is reset
        // meanwhile.
        const Session session = activeSession;
        session->endSilently();
    }
}

// Does nothing when the active session belongs to another connection, so one client's end cannot
// stop another's reading.
void ConnectRouter::endSession(const Connection& ownedBy, const QString& reason, const std::optional<QString>& by) {
    if (!activeSession || activeSession->ownerId() != ownedBy->id()) return;
    const Session session = activeSession;
    session->end(reason, by);
}

// ---- the application's controls ---------------------------------------------

ConnectRouter::Session ConnectRouter::live() const {
    // An ended session may still sit in activeSession, so controls that need a running one go
    // through here and not through the member.
    if (activeSession && activeSession->phase() != SessionPhase::ended) return activeSession;
    return nullptr;
}

// Reads activeSession without a null check: call it only after live() has returned a session, and
// before ending that session.
void ConnectRouter::logLive(const QString& suffix) const {
    Log::connect("session " + token(activeSession->sessionId()) + suffix);
}

// Does not look at the phase, so it also names the owner of a session that has ended but is still
// held.
std::optional<int> ConnectRouter::activeOwnerConnectionId() const {
    if (!activeSession) return std::nullopt;
    return activeSession->ownerId();
}

std::optional<SessionPhase> ConnectRouter::activePhase() const {
    if (!activeSession) return std::nullopt;
    return activeSession->phase();
}

void ConnectRouter::toggleActive() {
    const Session session = live();
    if (!session) return;
    // Any live phase other than paused is sent pause, loading included.
    if (session->phase() == SessionPhase::paused) session->resume();
    else session->pause();
}

void ConnectRouter::preemptByQuorline() {
    // The second argument names who took over, which sets this apart from an ordinary stop, where
    // none is given.
    if (const Session session = activeSession) session->end(QStringLiteral("preempted"), QStringLiteral("Quorline"));
}

// The result tells the caller whether there was a live reading to end, so it can do something else
// when there was none.
bool ConnectRouter::endActiveSession() {
    const Session session = live();
    if (!session) return false;
    logLive(QStringLiteral(" stopped by the voice key"));
    session->end(QStringLiteral("preempted"), QStringLiteral("Quorline"));
    return true;
}

// Ends the session only if it began at or after the given time. With 10:00:05 given, a session
// started at 10:00:04 goes on and one started at 10:00:05 ends.
bool ConnectRouter::endSession(const QDateTime& startedSince) {
    const Session session = live();
    if (!session || session->startedAt() < startedSince) return false;
    // Logged before the end, because logLive takes the id from activeSession, which ending may
    // change.
    logLive(QStringLiteral(" cancelled by a triple-tap"));
    session->end(QStringLiteral("preempted"), QStringLiteral("Quorline"));
    return true;
}

void ConnectRouter::pauseForDictation() {
    if (const Session session = activeSession) session->pause();
}

// The sign of by picks the word in the log; the value itself goes to the session unchanged.
void ConnectRouter::skipActiveSentence(int by) {
    const Session session = live();
    if (!session) return;
    logLive(QStringLiteral(" ") + (by < 0 ? "previous" : "next") + " sentence from Quorline");
    session->skipSentence(by);
}

// Unlike a client's setRate, a rate chosen in the application is also saved through the host. The
// clamped value is the one saved, so the stored speed matches what the session was given. An
// unusable rate is ignored without a reply, as no client is waiting for one.
void ConnectRouter::setActiveRate(double rate) {
    const Session session = live();
    if (!session || !std::isfinite(rate) || rate <= 0) return;
    const double r = clamp(rate);
    logLive(QStringLiteral(" setRate from Quorline"));
    session->setRate(r);
    if (const auto h = host.lock()) h->saveSpeed(r);
}

void ConnectRouter::setActiveVoice(const QString& voiceId) {
    const Session session = live();
    if (!session) return;
    const auto pref = resolveVoice(voiceId);
    if (!pref) return;
    logLive(QStringLiteral(" voice from Quorline"));
    // The voice is saved only when the session reports that it took it, so a refused choice does
    // not become the stored one.
    if (session->setVoice(*pref))
        if (const auto h = host.lock()) h->saveVoice(voiceId);
}

// Ends with the same reason as a client's own stop command and names nobody as taking over.
void ConnectRouter::stopActive() {
    const Session session = live();
    if (!session) return;
    logLive(QStringLiteral(" stopped from Quorline"));
    session->end(QStringLiteral("stopped"), std::nullopt);
}
