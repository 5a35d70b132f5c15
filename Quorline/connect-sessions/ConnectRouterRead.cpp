// Starting a Connect read: the command's checks in their fixed order, the
// preemption of what reads now, and the new session.
#include <algorithm>
#include <climits>
#include <cmath>

#include "connect-sessions/ConnectRouter.h"
#include "connect-sessions/ConnectSessionController.h"
#include "connect/ConnectConnection.h"
#include "connect/ConnectReadingHost.h"
#include "connect/ConnectRecords.h"
#include "connect/HotkeyRouting.h"
#include "core/Log.h"

// Every check runs before anything changes, so a refused read leaves the active session and the
// panel's reading as they were. The first failing check alone decides the code: a command with a
// bad rate and an oversized text is refused for the rate.
std::optional<QString> ConnectRouter::startRead(const Connection& connection, const ConnectMessage& message,
                                                bool forcedPreempt) {
    const JSONValue* idValue = message.member(QStringLiteral("id"));
    const std::optional<JSONValue> id = idValue ? std::optional<JSONValue>(*idValue) : std::nullopt;
    const auto stringSid = message.string(QStringLiteral("sessionId"));
    auto refuse = [&](const QString& code, const QString& text, bool withSession = true,
                      const JSONObject& extra = {}) -> std::optional<QString> {
        connection->sendError(code, text, id, withSession ? stringSid : std::nullopt, false, extra);
        Log::connect("conn#" + QString::number(connection->id()) + " read rejected code=" + code);
        return code;
    };
    auto invalid = [&](const QString& text, const char* field) {
        return refuse(QStringLiteral("invalidArgument"), text, true, {{"field", field}});
    };

    if (!stringSid || stringSid->isEmpty())
        return refuse(QStringLiteral("invalidArgument"), QStringLiteral("sessionId is required."), false,
                      {{"field", "sessionId"}});
    const QString sid = *stringSid;
    const auto text = message.string(QStringLiteral("text"));
    if (!text) return invalid(QStringLiteral("text must be a string."), "text");
    const JSONValue* moreValue = message.member(QStringLiteral("more"));
    if (moreValue && !moreValue->boolValue()) return invalid(QStringLiteral("more must be a boolean."), "more");
    const bool more = moreValue && *moreValue->boolValue();
    // Empty text passes with more=true: the session opens without text and gets it from later
    // appends.
    if (text->isEmpty() && !more) return invalid(QStringLiteral("text is empty."), "text");
    // Only the same id on the same connection collides. The same id from another connection goes
    // on to the preemption rules below.
    if (activeSession && activeSession->ownerId() == connection->id() && activeSession->sessionId() == sid)
        return refuse(QStringLiteral("sessionExists"), QStringLiteral("That sessionId is live on this connection."));

    std::optional<double> requestedRate;
    if (const JSONValue* rate = message.member(QStringLiteral("rate")); rate && !rate->isNull()) {
        const auto value = rate->doubleValue();
        // The sign is checked before the clamp, so 0 or -1 is refused instead of being pulled into
        // the allowed range.
        if (!value || !std::isfinite(*value) || *value <= 0)
            return invalid(QStringLiteral("rate must be a positive number."), "rate");
        requestedRate = clamp(*value);
    }
    qint64 startOffset = 0;
    if (const JSONValue* start = message.member(QStringLiteral("startOffset")); start && !start->isNull()) {
        const auto value = start->intValue();
        if (!value) return invalid(QStringLiteral("startOffset must be an integer."), "startOffset");
        startOffset = *value;
    }
    // The limit counts UTF-8 bytes while offsets count UTF-16 units: "é" is 2 bytes but 1 unit.
    const qint64 bytes = ChunkAssembler::utf8Size(*text);
    if (bytes > ConnectLimits::maxTextBytes)
        return refuse(QStringLiteral("limitExceeded"),
                      "Text exceeds " + QString::number(ConnectLimits::maxTextBytes) + " bytes.");
    const int length = static_cast<int>(text->size());
    // The end itself is a valid start: with 5 units, 5 passes and 6 is refused. With more=true
    // there is no upper bound, because later appends can still reach the offset.
    if (startOffset < 0 || (!more && startOffset > length))
        return refuse(QStringLiteral("invalidOffset"), "startOffset " + QString::number(startOffset) +
                                                           QString::fromUtf8(" is outside 0…") +
                                                           QString::number(length) + ".");

    // A "preempt" that is not a boolean counts as true.
    const bool preempt = forcedPreempt || message.boolean(QStringLiteral("preempt")).value_or(true);
    const auto readingHost = host.lock();
    if (!preempt && (activeSession || (readingHost && readingHost->panelIsReading())))
        return refuse(QStringLiteral("busy"), QStringLiteral("Quorline is reading something else."));
    if (!readingHost || !readingHost->isLaunched()) {
        refuse(QStringLiteral("internal"), QStringLiteral("Quorline is still starting."));
        // This refusal also sends ended, so the client sees the session closed; the other refusals
        // send only the error.
        connection->send(ConnectMessage{{"type", "ended"}, {"sessionId", sid}, {"reason", "error"}});
        return QStringLiteral("internal");
    }

    // From here on the read cannot be refused.
    if (const Session old = activeSession) {
        Log::connect("conn#" + QString::number(connection->id()) + " preempts session " + token(old->sessionId()));
        // The local pointer keeps the old session alive here, because its onEnded handler resets
        // activeSession during this call.
        old->end(QStringLiteral("preempted"), connection->clientName);
    }
    if (readingHost->panelIsReading()) readingHost->stopPanelReading();

    // A copy, so the client's voice applies to this session only and the host's preferences stay
    // as they are.
    ConnectReadingHost::ReaderPrefs prefs = readingHost->readerPrefs();
    // A voice that does not resolve is ignored, not refused.
    if (const auto voiceId = message.string(QStringLiteral("voice")))
        if (const auto pref = resolveVoice(*voiceId)) {
            auto same = std::find_if(prefs.languages.begin(), prefs.languages.end(),
                                     [&](const LanguagePref& l) { return l.code == pref->code; });
            // With the codes en and de, a German voice replaces de in place, and a French one
            // gives fr, en, de.
            if (same != prefs.languages.end()) *same = *pref;
            else prefs.languages.insert(prefs.languages.begin(), *pref);
            prefs.voice = pref->voice;
        }
    const double rate = requestedRate ? *requestedRate : clamp(prefs.speed);

    auto assembler = std::make_unique<ChunkAssembler>();
    // Taken before the assembler moves into the session, which feeds later appends to the same
    // assembler.
    const std::vector<SentencePtr> sentences = assembler->append(*text, more);
    std::shared_ptr<ConnectPlayback> playback = makePlayback(sentences, prefs.voice, rate, prefs.languages);
    playback->expectsMore = more;

    auto session = std::make_shared<ConnectSessionController>(sid, connection, std::move(assembler), playback);
    // The router owns the session, so the session's callbacks hold the router weakly; a strong
    // pointer would make a cycle.
    std::weak_ptr<ConnectRouter> weak = weak_from_this();
    session->onSpeaking = [weak](bool speaking) {
        if (const auto self = weak.lock())
            if (const auto h = self->host.lock()) h->connectSpeaking(speaking);
    };
    session->onEnded = [weak](const Session& ended, const QString&) {
        // The comparison keeps a late end of an older session from clearing a newer one.
        if (const auto self = weak.lock(); self && self->activeSession == ended) self->activeSession.reset();
    };
    session->rate = rate;
    if (configureSession) configureSession(session);
    // Set before begin(), so a session that ends while it begins is found and cleared by onEnded
    // instead of staying active.
    activeSession = session;
    if (onSessionStart) onSessionStart(session);

    Log::connect("session " + token(sid) + " read len=" + QString::number(length) + " utf8=" + QString::number(bytes) +
                 " more=" + (more ? "true" : "false") + " start=" + QString::number(startOffset) +
                 " preempt=" + (preempt ? "true" : "false") + " client=" + connection->clientId + " conn#" +
                 QString::number(connection->id()));
    // With more=true the offset can exceed an int: 5000000000 becomes INT_MAX here instead of
    // wrapping. Negative values were refused above.
    session->begin(id, requestedRate, static_cast<int>(std::min<qint64>(startOffset, INT_MAX)));
    return std::nullopt;
}
