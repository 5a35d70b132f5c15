/*
 * Supports the Connect server tests with a private server, fake collaborators and helpers for
 * waiting and checking. A fixture gives the server its fakes, starts it in a folder of its own and
 * opens raw clients on its socket. Tests drive those clients, then read what the fakes recorded in
 * order. Consent answers are posted to the main queue, so a test has to let the main loop turn
 * before it looks for their effects. Teardown closes the clients, stops the server and removes the
 * folder.
 */
#include "connect-selfcheck/ConnectTestRig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <unistd.h>

#include "connect/ConnectConnection.h"
#include "connect/ConnectPaths.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "connect/ConnectWire.h"
#include "connect/ConsentHandle.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/RunLoop.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

namespace ConnectTestsA {

std::vector<QString>& logLines() {
    static std::vector<QString> lines;
    return lines;
}

void check(const QString& name, bool condition, const std::function<QString()>& detail) {
    UnitTests::check(name, condition, detail);
}

// The condition is tried before the first spin, so one that already holds costs no time. With zero
// seconds the loop is skipped and the condition is evaluated exactly once.
bool waitFor(double seconds, const std::function<bool()>& condition) {
    QElapsedTimer started;
    started.start();
    while (double(started.nsecsElapsed()) / 1e9 < seconds) {
        if (condition()) return true;
        RunLoop::spin(0.005);
    }
    return condition();
}

void pump(double seconds) {
    if (seconds <= 0) return;
    QElapsedTimer started;
    started.start();
    while (double(started.nsecsElapsed()) / 1e9 < seconds) RunLoop::spin(0.005);
}

// A null client is recorded as a failed check instead of being dereferenced, so callers can pass
// the result of Fixture::client directly.
void expectFatal(RawTestClient* client, const QString& code, const QString& name) {
    const QString full = "connect: " + name;
    if (!client) return check(full, false, [] { return QStringLiteral("no connection"); });
    const RawTestClient::Gathered got = client->readUntilClosed(3);
    bool ok = got.messages.size() == 1 && got.closed;
    // Guards front() against an empty list; in that case the size test above has already made the
    // check fail.
    if (!got.messages.empty()) {
        const ConnectMessage& first = got.messages.front();
        ok = ok && first.messageType() == QStringLiteral("error") && first.string(QStringLiteral("code")) == code &&
             first.boolean(QStringLiteral("fatal")) == true && first.string(QStringLiteral("message")).has_value();
    }
    check(full, ok, [&] {
        QStringList items;
        for (const ConnectMessage& m : got.messages)
            items << m.messageType().value_or(QStringLiteral("?")) + ":" + m.string(QStringLiteral("code")).value_or(QString());
        return "got " + Describe::textList(items) + " closed=" + Describe::boolean(got.closed);
    });
}

namespace {

class FakeHandle : public ConsentHandle {
public:
    explicit FakeHandle(std::function<void()> onWithdraw) : onWithdraw(std::move(onWithdraw)) {}
    // Each call counts, so withdrawing the same handle twice raises the counter by two.
    void withdraw() override {
        if (onWithdraw) onWithdraw();
    }
    std::function<void()> onWithdraw;
};

}  // namespace

// Records the request first, whatever the mode. The completion is never called from inside this
// method: it is posted, delayed, or in mode never left uncalled.
std::shared_ptr<ConsentHandle> FakeConsentUI::ask(const ConsentRequest& request, std::function<void(bool)> completion) {
    requests.push_back(request);
    switch (mode) {
    case Mode::allow:
        MainQueue::async([completion] { completion(true); });
        break;
    case Mode::deny:
        MainQueue::async([completion] { completion(false); });
        break;
    case Mode::never:
        break;
    case Mode::timeoutNow:
        // Denies 10 ms after the request's own timeout: for 2 seconds the delay is (2000 + 10) /
        // 1000.0 = 2.01 seconds.
        MainQueue::after((request.timeoutSeconds * 1000 + 10) / 1000.0, [completion] { completion(false); });
        break;
    }
    // A handle can outlive the fake, and withdrawing it then does nothing. weak_from_this needs an
    // owning shared_ptr, which Fixture::make provides.
    std::weak_ptr<FakeConsentUI> weak = weak_from_this();
    return std::make_shared<FakeHandle>([weak] {
        if (auto self = weak.lock()) ++self->withdrawn;
    });
}

void FakeSink::connectionDidReceive(const std::shared_ptr<ConnectConnection>&, const QString& type,
                                    const ConnectMessage& message) {
    received.emplace_back(type, message);
}
// Keeps only the id, so the record does not prolong the connection's life.
void FakeSink::connectionDidBecomeReady(const std::shared_ptr<ConnectConnection>& c) { ready.push_back(c->id()); }
void FakeSink::connectionWillClose(const std::shared_ptr<ConnectConnection>& c) { willClose.push_back(c->id()); }
void FakeSink::endSession(const std::shared_ptr<ConnectConnection>& ownedBy, const QString& reason,
                          const std::optional<QString>&) {
    ended.push_back({ownedBy->id(), reason});
}

// Notes the press and drops the fallback, which is never run here.
void FakeHotkey::handlePress(const std::optional<Frontmost>&, std::function<void()>) {
    calls.push_back(QStringLiteral("press"));
}
void FakeHotkey::debugPress(pid_t pid, std::function<void(const QString&)> suppressFallback) {
    // The entry is built before the move below, as a moved-from function can no longer tell
    // whether a callback was given. For pid 42 with one, it reads "debugPress:42:no-fallback".
    calls.push_back("debugPress:" + QString::number(pid) + (suppressFallback ? ":no-fallback" : ""));
    suppress = std::move(suppressFallback);
}
void FakeHotkey::readAccepted(const Connection&, const QString& requestId) { calls.push_back("accepted:" + requestId); }
void FakeHotkey::readDeclined(const Connection&, const QString& requestId, const QString& reason,
                              const std::optional<QString>&) {
    calls.push_back("declined:" + requestId + ":" + reason);
}
// Claims no read and, like readOutcome, leaves no trace in calls.
bool FakeHotkey::claimsRead(const Connection&, const QString&) { return false; }
void FakeHotkey::readOutcome(const QString&, const std::optional<QString>&) {}
void FakeHotkey::helloWakeRequestId(const Connection&, const QString& requestId) { calls.push_back("wake:" + requestId); }
void FakeHotkey::connectionConsentPending(const Connection&) { calls.push_back(QStringLiteral("pending")); }
void FakeHotkey::connectionConsentDenied(const Connection&) { calls.push_back(QStringLiteral("denied")); }
void FakeHotkey::connectionReady(const Connection&) { calls.push_back(QStringLiteral("ready")); }
void FakeHotkey::connectionClosed(const Connection&) { calls.push_back(QStringLiteral("closed")); }

// The fakes and overrides are set before the server starts, so even its first connection meets
// them. With start false, the server is built but the caller has to start it.
std::unique_ptr<Fixture> Fixture::make(const std::optional<QString>& dir, bool start, bool sink, bool debugTrigger) {
    std::unique_ptr<Fixture> f(new Fixture);
    f->ui = std::make_shared<FakeConsentUI>();
    f->sink = std::make_shared<FakeSink>();
    f->hot = std::make_shared<FakeHotkey>();
    // The process id and eight characters of a random UUID keep fixtures apart, within one run and
    // between runs at the same time.
    f->dir = dir ? *dir
                 : QDir::tempPath() + "/qc-" + QString::number(getpid()) + "-" +
                       QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    f->store = std::make_shared<ConnectStore>(f->dir + "/" + ConnectPaths::stateFileName());
    f->server = std::make_shared<ConnectServer>(f->dir, f->store, std::nullopt);
    f->server->autograntOverride = false;
    f->server->debugTriggerOverride = debugTrigger;
    f->server->maxPendingConsentPerPeer = 100;
    f->server->consentUI = f->ui;
    // Without this the server is given no sink, yet the fixture's own sink still exists and simply
    // stays empty.
    if (sink) f->server->sink = f->sink;
    f->server->hotkey = f->hot;
    if (start) {
        try {
            f->server->start();
        } catch (...) {
            f->tornDown_ = true;  // the folder is left as the failed start left it
            return nullptr;
        }
    }
    return f;
}

Fixture::~Fixture() {
    if (!tornDown_) tearDown();
}

RawTestClient* Fixture::client() {
    try {
        // The fixture owns the client and callers get a plain pointer. It stays valid as the
        // vector grows, because only the unique_ptr moves. If the constructor throws, nothing is
        // added.
        clients.push_back(std::make_unique<RawTestClient>(server->socketPath()));
    } catch (const RawTestClient::RawError&) {
        return nullptr;
    }
    pump(0.01);
    return clients.back().get();
}

ConnectMessage Fixture::hello(const QString& clientId, const QString& name, const std::optional<QString>& token,
                              const std::vector<int>& versions) {
    JSONArray v;
    for (int n : versions) v.emplace_back(n);
    ConnectMessage m{
        {"type", "hello"},
        {"protocol", "quorline-connect"},
        {"versions", v},
        {"client", JSONObject{{"id", clientId}, {"name", name}, {"version", "1.0"}}},
        {"capabilities", JSONArray{"word-events", "sentence-events"}},
    };
    // Without a token the key is left out altogether rather than sent as null.
    if (token) m[QStringLiteral("token")] = *token;
    return m;
}

// Expects the replies in a fixed order and gives up at the first that does not fit. The second is
// judged only by its token, not by its type. With the mode at never or deny no grant is made, so
// the result is none. The client stays in the fixture's list even on failure.
std::optional<Fixture::Handshake> Fixture::handshake(const QString& clientId) {
    RawTestClient* c = client();
    if (!c) return std::nullopt;
    sendQuietly(c, hello(clientId));
    const auto pending = c->next(3);
    if (!pending || pending->messageType() != QStringLiteral("consentPending")) return std::nullopt;
    const auto granted = c->next(3);
    const std::optional<QString> token = granted ? granted->string(QStringLiteral("token")) : std::nullopt;
    if (!token) return std::nullopt;
    const auto welcome = c->next(3);
    if (!welcome || welcome->messageType() != QStringLiteral("welcome")) return std::nullopt;
    return Handshake{c, *token, *welcome};
}

RawTestClient* Fixture::readyClient(const QString& clientId) {
    const FakeConsentUI::Mode mode = ui->mode;
    ui->mode = FakeConsentUI::Mode::allow;
    const auto done = handshake(clientId);
    // Reached on failure too, as handshake reports it by value; later requests then meet the mode
    // the test had chosen.
    ui->mode = mode;
    return done ? done->client : nullptr;
}

// The test clients live in this process, so its own code identity is the one to expect. Team "T1"
// with signing id "app" gives "T1:app"; if either is missing or empty, client "a" gives
// "unverified:a".
QString Fixture::expectedIdentity(const QString& clientId) {
    const std::optional<ConnectCodeInfo> own = ConnectIdentity::resolveCode(-1, getpid());
    if (own && own->teamId && !own->teamId->isEmpty() && own->signingId && !own->signingId->isEmpty())
        return *own->teamId + ":" + *own->signingId;
    return "unverified:" + clientId;
}

void Fixture::tearDown() {
    // Set first so that the destructor does not repeat the work after an explicit call.
    tornDown_ = true;
    for (auto& c : clients)
        if (c->fd >= 0) c->close();
    server->stop();
    // Lets the main loop handle what the stop left queued while the folder still exists.
    pump(0.02);
    // Applies to a folder passed in to make as well, so state meant for a second fixture must be
    // used before this one is torn down.
    QDir(dir).removeRecursively();
}

// The result is true when the group must stop, so the fixture is already torn down when the caller
// returns.
bool stopsAt(Fixture& fixture, bool missing, const QString& name) {
    if (!missing) return false;
    check(name, false);
    fixture.tearDown();
    return true;
}

void sendQuietly(RawTestClient* client, const ConnectMessage& message) {
    if (!client) return;
    try {
        client->send(message);
    } catch (...) {
    }
}

void sendRawQuietly(RawTestClient* client, const QByteArray& bytes) {
    if (!client) return;
    try {
        client->sendRaw(bytes);
    } catch (...) {
    }
}

QStringList typesOf(const std::vector<ConnectMessage>& messages) {
    QStringList types;
    // A message without a type adds an empty string, which keeps the list as long as the input.
    for (const ConnectMessage& m : messages) types << m.messageType().value_or(QString());
    return types;
}

const QString& grantTokenPrefix() {
    static const QString prefix = QStringLiteral("ql1_");
    return prefix;
}

bool isGrantToken(const QString& token) {
    // Checking length and prefix first makes the jump over four characters below valid. The other
    // 43 must be letters, digits, "-" or "_", so a token padded with "=" fails.
    if (token.size() != 47 || !token.startsWith(grantTokenPrefix())) return false;
    return std::all_of(token.begin() + 4, token.end(), [](QChar c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

QString describeEnded(const FakeSink& sink) {
    QStringList items;
    for (const auto& e : sink.ended)
        items << "(" + QString::number(e.connectionId) + ", " + Describe::quoted(e.reason) + ")";
    return Describe::list(items);
}

QString printed(const ConnectMessage& message) {
    // Uses the wire encoder, so a failure shows the message as it would be sent.
    return QString::fromUtf8(ConnectWire::encode(message));
}

// A missing message and a missing member both give none, so a check can compare the result of a
// read without testing it first.
std::optional<QString> text(const std::optional<ConnectMessage>& message, const char* key) {
    if (!message) return std::nullopt;
    return message->string(QString::fromLatin1(key));
}

// Returns the first match if several connections share the client id, and null if there is none.
// The shared pointer keeps the connection alive while the test holds it.
std::shared_ptr<ConnectConnection> serverConnection(const Fixture& fixture, const QString& clientId) {
    for (const auto& c : fixture.server->connections())
        if (c->clientId == clientId) return c;
    return nullptr;
}

}  // namespace ConnectTestsA
