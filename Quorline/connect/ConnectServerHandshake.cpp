// The hello handshake, consent, grants and the one-off pre-approval.
#include <QElapsedTimer>
#include <QStringList>
#include <QUuid>
#include <algorithm>

#include "connect/ClientText.h"
#include "connect/ConnectCatalog.h"
#include "connect/ConnectConnection.h"
#include "connect/ConnectConsentUI.h"
#include "connect/ConnectMessageSink.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "connect/ConsentHandle.h"
#include "connect/HotkeyRouting.h"
#include "core/Constants.h"
#include "core/Log.h"
#include "platform/queues/MainQueue.h"
#include "platform/text/TextBreaks.h"

namespace {

// Takes a connection from its hello to a welcome or to a closing reply. handleHello checks the
// message, fills in the connection's client fields and then picks welcome for a matching token,
// deny, or beginConsent. beginConsent puts the connection in the consentPending phase under a
// request id. A prompt's answer, a posted grant and the timeout must still find that phase and id,
// so whichever comes first settles the request. resolveConsent then mints a grant and calls
// welcome, or calls deny. Callbacks hold server and connection weakly and do nothing once either
// is gone.
QString connName(const ConnectServer::Connection& c) { return "conn#" + QString::number(c->id()); }

// Capabilities are client text: only the names this server knows are written
// out, the others are counted, so a hello cannot put its own words in the log.
QString capabilitiesForLog(const QSet<QString>& capabilities) {
    static const QSet<QString> known = [] {
        QSet<QString> names{QStringLiteral("hotkey-target")};
        for (const QString& name : ConnectLimits::serverCapabilities()) names.insert(name);
        return names;
    }();
    // A QSet has no fixed order; sorting gives the same log text for the same capabilities.
    QStringList sorted(capabilities.begin(), capabilities.end());
    sorted.sort();
    QStringList shown;
    int others = 0;
    for (const QString& name : sorted) {
        if (known.contains(name))
            shown << name;
        else
            ++others;
    }
    QString text = shown.join(',');
    // With "hotkey-target" and two unknown names the text is "hotkey-target,+2 other"; with the
    // unknown ones alone it is "+2 other".
    if (others > 0) text += (text.isEmpty() ? "" : ",") + QStringLiteral("+%1 other").arg(others);
    return text;
}

// Relies on the boundaries including both the start and the end, so n characters give n + 1
// entries. For "abc" they are 0, 1, 2, 3; a count of 2 cuts at bounds[2] and leaves "ab". Cutting
// on a boundary keeps surrogate pairs and combined characters whole.
QString cutToCharacters(const QString& text, int count) {
    const std::vector<int> bounds = TextBreaks::graphemeBoundaries(text);
    if (int(bounds.size()) - 1 <= count) return text;
    return text.left(bounds[size_t(count)]);
}

bool isBrowserRow(const ConnectCatalogEntry& row) {
    return row.pluginKind == ConnectCatalogEntry::PluginKind::browserExtension;
}

bool rowHasClientId(const ConnectCatalogEntry& row, const QString& clientId) {
    return std::find(row.clientIds.begin(), row.clientIds.end(), clientId) != row.clientIds.end();
}

// The error has to be sent before the close. It returns nothing, so handlers can leave with
// "return fatal(...)"; a connection that is no longer open gets neither step.
void fatal(const ConnectServer::Connection& connection, const QString& code, const QString& message,
           const JSONObject& extra = {}) {
    if (!connection->isOpen()) return;
    connection->sendError(code, message, std::nullopt, std::nullopt, true, extra);
    connection->close();
}

}  // namespace

// Length and characters are checked on the UTF-8 bytes, so "é" fails as two bytes outside the
// ranges. The empty id needs its own test, because all_of is true for an empty range.
bool ConnectServer::isValidClientId(const QString& id) {
    const QByteArray utf8 = id.toUtf8();
    if (utf8.isEmpty() || utf8.size() > 128) return false;
    return std::all_of(utf8.begin(), utf8.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

// The instance is optional: an unusable value gives nullopt and the hello goes on without it.
// Trimming comes before counting, so a value of spaces alone has length 0 and is dropped. The
// limit of 128 counts graphemes, not UTF-16 units.
std::optional<QString> ConnectServer::clientInstance(const JSONValue* value) {
    if (!value || !value->ifString()) return std::nullopt;
    const QString text = value->ifString()->trimmed();
    const int characters = TextBreaks::graphemeCount(text);
    if (characters < 1 || characters > 128) return std::nullopt;
    // Walks whole code points, so a surrogate pair is judged as one character. A single control
    // character, such as an inner newline, rejects the whole value.
    for (char32_t scalar : text.toUcs4()) {
        const auto category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            return std::nullopt;
    }
    return text;
}

// Returns the text of the refusal, or nullopt when there is no objection. When the server's own
// team id is unknown or empty, nothing is checked here.
std::optional<QString> ConnectServer::bridgeClientIdRefusal(const QString& clientId,
                                                            const std::optional<ConnectCodeInfo>& code) const {
    const std::optional<QString> team = ownTeamId();
    if (!team || team->isEmpty()) return std::nullopt;
    const auto& rows = ConnectCatalogEntry::all();
    const bool reserved = std::any_of(rows.begin(), rows.end(), [&](const ConnectCatalogEntry& row) {
        return isBrowserRow(row) && rowHasClientId(row, clientId);
    });
    static const QString notDirect = QStringLiteral("This client id is for Quorline's browser extension.");
    static const QString mismatch = QStringLiteral("The client id doesn't match the browser.");
    // Without code info, or without a "via" in it, only ids listed in a browser row are refused;
    // other ids pass.
    if (!code || !code->via) return reserved ? std::optional<QString>(notDirect) : std::nullopt;
    const QString signingId = code->signingId.value_or(QString());
    for (const auto& row : rows) {
        if (!isBrowserRow(row)) continue;
        // The added dot limits the prefix match to whole name parts: for a row "org.example.web",
        // "org.example.web.helper" matches and "org.example.website" does not. The first matching
        // row decides, and later rows are not consulted.
        if (row.bundleId == signingId || signingId.startsWith(row.bundleId + ".")) {
            if (rowHasClientId(row, clientId)) return std::nullopt;
            return mismatch;
        }
    }
    // Reached when the signing id fits no browser row; an id reserved for a browser is still
    // refused, others pass.
    return reserved ? std::optional<QString>(mismatch) : std::nullopt;
}

// A true result lets beginConsent grant without a prompt, so the client id, the verified code, the
// team and the signing id must all agree. A missing or empty team of our own is turned away before
// the comparison, so it cannot count as a match.
bool ConnectServer::isOwnExtension(const QString& clientId, const std::optional<ConnectCodeInfo>& code) const {
    if (clientId != ownSafariClientId() || !code || !code->verified()) return false;
    const std::optional<QString> team = ownTeamId();
    if (!team || team->isEmpty()) return false;
    return code->teamId == team && code->signingId == kBundleID() + ".safari";
}

// Id128 gives 32 hex digits without braces or dashes. The first 12 come before the UUID's version
// digit, so they are all random, 48 bits in total.
QString ConnectServer::shortId() {
    return QUuid::createUuid().toString(QUuid::Id128).left(12).toLower();
}

void ConnectServer::handleHello(const Connection& connection, const ConnectMessage& message) {
    if (message.string(QStringLiteral("protocol")) != ConnectLimits::protocolName())
        return fatal(connection, QStringLiteral("protocolError"),
                     QStringLiteral("Unknown protocol; expected quorline-connect."));

    // One shared version is enough. Entries that are not integers are skipped: against our [1],
    // the list ["1", 7, 1] matches through its last entry. A missing list counts as no common
    // version.
    bool common = false;
    if (const auto versions = message.array(QStringLiteral("versions"))) {
        for (const JSONValue& v : *versions) {
            if (v.kind() != JSONValue::Kind::Int) continue;
            const qint64 n = *v.intValue();
            const auto& ours = ConnectLimits::versions();
            if (std::find(ours.begin(), ours.end(), n) != ours.end()) common = true;
        }
    }
    if (!common) {
        JSONArray ours;
        for (int v : ConnectLimits::versions()) ours.emplace_back(v);
        return fatal(connection, QStringLiteral("unsupportedVersion"), QStringLiteral("No common protocol version."),
                     {{"versions", ours}});
    }

    const std::optional<JSONObject> client = message.object(QStringLiteral("client"));
    const std::optional<QString> clientId = client ? client->string(QStringLiteral("id")) : std::nullopt;
    if (!clientId || !isValidClientId(*clientId))
        return fatal(connection, QStringLiteral("invalidArgument"),
                     QStringLiteral("client.id must match [A-Za-z0-9._-]{1,128}."), {{"field", "client.id"}});
    // client can be dereferenced from here on: without it clientId would be empty too, and the
    // check above would have returned.
    const std::optional<QString> name = client->string(QStringLiteral("name"));
    if (!name || name->isEmpty())
        return fatal(connection, QStringLiteral("invalidArgument"), QStringLiteral("client.name is required."),
                     {{"field", "client.name"}});
    if (!client->string(QStringLiteral("version")))
        return fatal(connection, QStringLiteral("invalidArgument"), QStringLiteral("client.version is required."),
                     {{"field", "client.version"}});
    if (const auto refusal = bridgeClientIdRefusal(*clientId, connection->codeInfo))
        return fatal(connection, QStringLiteral("unauthorized"), *refusal, {{"reason", "identity"}});

    // The refusals above leave these fields untouched. They are filled before the token is looked
    // at, because the log, the store, the prompt and welcome all read them.
    const ConnectIdentity identity = ConnectIdentity::make(connection->codeInfo, *clientId);
    connection->identity = identity;
    connection->clientId = *clientId;
    connection->clientName = cutToCharacters(*name, 64);
    connection->isOwnSafariExtension = isOwnExtension(*clientId, connection->codeInfo);
    // Cleared first, so the set holds only this hello's names; entries that are not strings are
    // skipped.
    connection->capabilities.clear();
    if (const auto caps = message.array(QStringLiteral("capabilities")))
        for (const JSONValue& v : *caps)
            if (const QString* s = v.ifString()) connection->capabilities.insert(*s);
    // The instance belongs in the client object; a hello that puts it
    // beside the client object is still understood.
    const JSONValue* instanceValue = client->member(QStringLiteral("instance"));
    // The outer member is a fallback for an absent inner one, not for an unusable one: a bad value
    // inside the client object still leaves the instance empty.
    if (!instanceValue) instanceValue = message.member(QStringLiteral("instance"));
    connection->clientInstance = clientInstance(instanceValue);
    const std::optional<QString> token = message.string(QStringLiteral("token"));
    const bool quiet = message.boolean(QStringLiteral("quiet")) == true;

    // The token is logged only as present or absent and the instance only by its length, so
    // neither value reaches the log. "ignored" means an instance was sent but clientInstance
    // turned it down.
    QString line = connName(connection) + " hello client=" + ClientText::filtered(*clientId, 128) +
                   " identity=" + ClientText::filtered(identity.string, 160) +
                   " token=" + (token ? "present" : "absent") + " caps=" + capabilitiesForLog(connection->capabilities);
    if (quiet) line += " quiet";
    if (connection->clientInstance)
        line += " instance=len" + QString::number(TextBreaks::graphemeCount(*connection->clientInstance));
    else if (instanceValue)
        line += " instance=ignored";
    Log::connect(line);

    // Handed over before the decisions below, so the hotkey side learns of the wake request even
    // when this hello ends in a denial.
    if (const auto wake = message.string(QStringLiteral("wakeRequestId")))
        if (auto h = hotkey.lock()) h->helloWakeRequestId(connection, *wake);

    // Tested before the token, so a client with a valid grant is denied too while Connect is
    // disabled. No consent request exists at this point, so the reply gets a fresh id.
    if (!store->settings().enabled) return deny(connection, shortId(), QStringLiteral("disabled"));

    if (token) {
        const std::optional<GrantRecord> grant = store->grantForToken(*token);
        // A recently revoked token ends the hello here instead of leading to a new prompt. Any
        // other unknown token is treated like a missing one.
        if (!grant && store->isRecentlyRevoked(*token))
            return fatal(connection, QStringLiteral("unauthorized"), QStringLiteral("Access was revoked in Quorline."),
                         {{"reason", "revoked"}});
        // A grant counts only for the client id and identity it was made for. Presented by another
        // client, the token gives no access and the hello continues towards consent.
        if (grant && grant->clientId == *clientId && grant->identity == identity.string) {
            store->touch(grant->id, connection->clientName, connection->clientInstance);
            return welcome(connection);
        }
        if (grant)
            Log::connect(connName(connection) + " token bound to another client or identity; treated as no token");
    }
    // Comes after the token, so a quiet client with a valid grant is still welcomed. Without one
    // it is denied before beginConsent, where the own-extension and pre-approval rules would
    // apply.
    if (quiet) return deny(connection, shortId(), QStringLiteral("quiet"));
    beginConsent(connection, identity);
}

// Requests granted in advance skip both the pending limits and the store's limit; autogrant skips
// only the pending limits. What remains goes to the consent UI.
void ConnectServer::beginConsent(const Connection& connection, const ConnectIdentity& identity) {
    const QString requestId = shortId();
    if (preapproval && preapproval->expires <= now()) preapproval.reset();

    std::optional<QString> grantedBy;
    if (isOwnExtension(connection->clientId, connection->codeInfo)) {
        grantedBy = QStringLiteral(" consent: Quorline's own extension request=");
    } else if (preapproval && preapproval->admits(connection->clientId, connection->codeInfo, now())) {
        // Used up by the first connection it admits, before the grant is minted; the next one goes
        // through ordinary consent. A connection it does not admit leaves it in place.
        preapproval.reset();
        grantedBy = QStringLiteral(" consent pre-approved by Connect in Settings request=");
    }
    std::weak_ptr<ConnectServer> weakSelf = weak_from_this();
    std::weak_ptr<ConnectConnection> weakConnection = connection;
    // Posts the grant to the main queue, so it is not made inside the hello handler.
    // resolveConsent checks the phase again, so a connection closed in the meantime gets no grant.
    auto grantSoon = [weakSelf, weakConnection, requestId] {
        MainQueue::async([weakSelf, weakConnection, requestId] {
            auto self = weakSelf.lock();
            auto c = weakConnection.lock();
            if (self && c) self->resolveConsent(c, requestId, true, std::nullopt);
        });
    };
    // Must run before any answer, since resolveConsent ignores a connection without this phase and
    // id. Automatic grants use it too, so their clients also see consentPending before
    // consentGranted.
    auto markPending = [&](const QString& logText) {
        connection->phase = ConnectConnection::Phase::consentPending(requestId);
        connection->send({{"type", "consentPending"}, {"requestId", requestId}, {"timeoutSeconds", consentTimeoutSeconds}});
        Log::connect(connName(connection) + logText + requestId);
        if (auto h = hotkey.lock()) h->connectionConsentPending(connection);
    };
    if (grantedBy) {
        markPending(*grantedBy);
        grantSoon();
        return;
    }

    const bool autogrant = debugAutogrant();
    if (!autogrant) {
        // Counts the other connections waiting for consent. With the default limits of 1 and 8, a
        // second request from the same process is refused while its first waits, and so is a ninth
        // overall.
        int pending = 0;
        int samePeer = 0;
        for (const Connection& other : connections()) {
            if (other == connection || !other->isConsentPending()) continue;
            ++pending;
            if (other->peerPid() == connection->peerPid()) ++samePeer;
        }
        if (samePeer >= maxPendingConsentPerPeer || pending >= maxPendingConsentTotal) {
            Log::connect(connName(connection) + " consent not asked: " + QString::number(samePeer) +
                         " pending from this process, " + QString::number(pending) + " in all");
            return deny(connection, requestId, QStringLiteral("rateLimited"));
        }
    }
    // Asked after the pending limits, so a request refused there does not reach the store's
    // limiter.
    if (!store->allowConsentRequest(identity.string)) return deny(connection, requestId, QStringLiteral("rateLimited"));

    markPending(QStringLiteral(" consent pending request="));
    if (autogrant) {
        grantSoon();
        return;
    }
    // Shared with the UI callback, which outlives this function and needs the elapsed time to name
    // the reason for a refusal.
    auto asked = std::make_shared<QElapsedTimer>();
    asked->start();
    const int timeout = consentTimeoutSeconds;
    // Backstop two seconds after the announced timeout, leaving the UI time to report its own:
    // with 60 seconds it runs at 62. When there is no consent UI, this is what ends the request.
    // The id in the phase keeps it from touching a different request.
    MainQueue::after(timeout + 2.0, [weakSelf, weakConnection, requestId] {
        auto self = weakSelf.lock();
        auto c = weakConnection.lock();
        if (!self || !c || !c->isOpen() || c->phase != ConnectConnection::Phase::consentPending(requestId)) return;
        if (auto handle = std::move(c->consentHandle)) {
            c->consentHandle.reset();
            handle->withdraw();
        }
        self->deny(c, requestId, QStringLiteral("timeout"));
    });
    if (auto ui = consentUI.lock()) {
        ConsentRequest request{requestId, connection->clientName, connection->clientId, identity, timeout};
        connection->consentHandle = ui->ask(request, [weakSelf, weakConnection, requestId, asked, timeout](bool allowed) {
            auto self = weakSelf.lock();
            auto c = weakConnection.lock();
            if (!self || !c) return;
            if (allowed) return self->resolveConsent(c, requestId, true, std::nullopt);
            // The callback reports only yes or no, so a refusal is classed by time, with half a
            // second of slack. With a timeout of 60, a no after 59.6 seconds is "timeout" and one
            // after 20 seconds is "user".
            const bool timedOut = double(asked->elapsed()) / 1000.0 >= timeout - 0.5;
            self->resolveConsent(c, requestId, false,
                                 timedOut ? QStringLiteral("timeout") : QStringLiteral("user"));
        });
    }
}

// Late and repeated answers stop at the first test, because the phase has moved on or the
// connection has closed. On a successful grant the handle is just released; on the other paths the
// prompt is withdrawn before the denial.
void ConnectServer::resolveConsent(const Connection& connection, const QString& requestId, bool grant,
                                   const std::optional<QString>& reason) {
    if (!connection->isOpen() || connection->phase != ConnectConnection::Phase::consentPending(requestId)) return;
    std::shared_ptr<ConsentHandle> handle = std::move(connection->consentHandle);
    connection->consentHandle.reset();
    if (grant && connection->identity) {
        const QString identity = connection->identity->string;
        const std::optional<QString> token =
            store->mintGrant(connection->clientId, identity, connection->clientName, connection->clientInstance);
        // No secure random bytes: the store has logged it; nothing was granted.
        if (token) {
            Log::connect(connName(connection) + " consent granted identity=" + identity);
            // Hands the client its token ahead of the welcome, for use in a later hello.
            connection->send({{"type", "consentGranted"}, {"requestId", requestId}, {"token", *token}});
            return welcome(connection);
        }
    }
    if (handle) handle->withdraw();
    deny(connection, requestId, reason.value_or(QStringLiteral("user")));
}

// Reached from a matching token or a fresh grant. The phase changes first, so the sink and the
// hotkey side see a ready connection. The message goes out before they are told, so whatever they
// send follows the welcome.
void ConnectServer::welcome(const Connection& connection) {
    connection->phase = ConnectConnection::Phase::ready();
    const QString identity =
        connection->identity ? connection->identity->string : "unverified:" + connection->clientId;
    JSONArray capabilities;
    for (const QString& c : ConnectLimits::serverCapabilities()) capabilities.emplace_back(c);
    connection->send({
        {"type", "welcome"},
        {"version", 1},
        {"server", JSONObject{{"name", "Quorline"}, {"version", serverVersion()}, {"bundleId", kBundleID()}}},
        {"capabilities", capabilities},
        {"limits",
         JSONObject{{"maxFrameBytes", ConnectLimits::maxFrameBytes},
                    {"maxTextBytes", ConnectLimits::maxTextBytes},
                    {"rate", JSONObject{{"min", ConnectLimits::rateRange.lower}, {"max", ConnectLimits::rateRange.upper}}}}},
        {"grant", JSONObject{{"clientId", connection->clientId}, {"identity", identity}}},
    });
    Log::connect(connName(connection) + " welcome identity=" + identity);
    if (auto s = sink.lock()) s->connectionDidBecomeReady(connection);
    if (auto h = hotkey.lock()) h->connectionReady(connection);
}

// Closing comes last, so the reply is sent and the hotkey side told beforehand. It does not
// withdraw a prompt; callers with a consent handle do that first.
void ConnectServer::deny(const Connection& connection, const QString& requestId, const QString& reason) {
    Log::connect(connName(connection) + " consent denied reason=" + reason);
    connection->send({{"type", "consentDenied"}, {"requestId", requestId}, {"reason", reason}});
    if (auto h = hotkey.lock()) h->connectionConsentDenied(connection);
    connection->close();
}

void ConnectServer::preapprove(const ConnectCatalogEntry& entry, int seconds) {
    // Without a signer team there is nothing to tie the approval to, so the call has no effect and
    // an earlier approval stays.
    if (!entry.signerTeamId) return;
    QSet<QString> ids(entry.clientIds.begin(), entry.clientIds.end());
    // Replaces an earlier approval, so at most one is held. The expiry uses the same now() that
    // beginConsent compares against: with 60 seconds, it is dropped by the first consent request
    // at or after that minute.
    preapproval.emplace(ids, *entry.signerTeamId, entry.bundleId, now().addSecs(seconds));
    Log::connect("pre-approved " + entry.id + " for " + QString::number(seconds) + "s");
}
