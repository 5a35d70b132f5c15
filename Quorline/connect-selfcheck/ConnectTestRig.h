#pragma once
// The rig of the Connect server suite: captured Connect log lines, waits
// that spin the main run loop, the fatal-error expectation, and a fixture
// that stands up one private ConnectServer with fake collaborators.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "connect-selfcheck/RawTestClient.h"
#include "connect/ConnectConsentUI.h"
#include "connect/ConnectMessageSink.h"
#include "connect/ConnectRecords.h"
#include "connect/HotkeyRouting.h"
#include "connect/JSONValue.h"

class ConnectServer;
class ConnectStore;

namespace ConnectTestsA {

// Every Connect log line while the suite runs, as Log::connect formats it.
std::vector<QString>& logLines();

void check(const QString& name, bool condition, const std::function<QString()>& detail = {});
// Spins in 5 ms steps until the condition holds or the time is up; the last
// evaluation decides.
bool waitFor(double seconds, const std::function<bool()>& condition);
void pump(double seconds);
// One check named "connect: " + name: exactly one message, a fatal error
// with the code, then the close, within 3 s.
void expectFatal(RawTestClient* client, const QString& code, const QString& name);

class FakeConsentUI : public ConnectConsentUI, public std::enable_shared_from_this<FakeConsentUI> {
public:
    enum class Mode { allow, deny, never, timeoutNow };
    std::shared_ptr<ConsentHandle> ask(const ConsentRequest& request, std::function<void(bool)> completion) override;

    Mode mode = Mode::never;
    std::vector<ConsentRequest> requests;
    int withdrawn = 0;
};

class FakeSink : public ConnectMessageSink {
public:
    struct Ended {
        int connectionId;
        QString reason;
    };
    void connectionDidReceive(const std::shared_ptr<ConnectConnection>& connection, const QString& type,
                              const ConnectMessage& message) override;
    void connectionDidBecomeReady(const std::shared_ptr<ConnectConnection>& connection) override;
    void connectionWillClose(const std::shared_ptr<ConnectConnection>& connection) override;
    void endSession(const std::shared_ptr<ConnectConnection>& ownedBy, const QString& reason,
                    const std::optional<QString>& by) override;

    std::vector<std::pair<QString, ConnectMessage>> received;
    std::vector<int> ready;
    std::vector<int> willClose;
    std::vector<Ended> ended;
};

class FakeHotkey : public HotkeyRouting {
public:
    void handlePress(const std::optional<Frontmost>& frontmost, std::function<void()> fallback) override;
    void debugPress(pid_t pid, std::function<void(const QString& reason)> suppressFallback) override;
    void readAccepted(const Connection& connection, const QString& requestId) override;
    void readDeclined(const Connection& connection, const QString& requestId, const QString& reason,
                      const std::optional<QString>& detail) override;
    bool claimsRead(const Connection& connection, const QString& requestId) override;
    void readOutcome(const QString& requestId, const std::optional<QString>& startedSessionId) override;
    void helloWakeRequestId(const Connection& connection, const QString& requestId) override;
    void connectionConsentPending(const Connection& connection) override;
    void connectionConsentDenied(const Connection& connection) override;
    void connectionReady(const Connection& connection) override;
    void connectionClosed(const Connection& connection) override;

    std::vector<QString> calls;
    std::function<void(const QString&)> suppress;
};

class Fixture {
public:
    struct Handshake {
        RawTestClient* client;
        QString token;
        ConnectMessage welcome;
    };

    // None when the server does not start.
    static std::unique_ptr<Fixture> make(const std::optional<QString>& dir = std::nullopt, bool start = true,
                                         bool sink = true, bool debugTrigger = false);
    ~Fixture();

    // A client on the server's socket (kept in `clients`), or none.
    RawTestClient* client();
    static ConnectMessage hello(const QString& clientId, const QString& name = QStringLiteral("Test App"),
                                const std::optional<QString>& token = std::nullopt,
                                const std::vector<int>& versions = {1});
    // consentPending, a token, welcome; the caller sets ui->mode.
    std::optional<Handshake> handshake(const QString& clientId);
    // handshake with ui->mode allow, the mode put back afterwards.
    RawTestClient* readyClient(const QString& clientId);
    // The identity the server records for a peer that is this process.
    static QString expectedIdentity(const QString& clientId);
    void tearDown();

    QString dir;
    std::shared_ptr<ConnectStore> store;
    std::shared_ptr<ConnectServer> server;
    std::shared_ptr<FakeConsentUI> ui;
    std::shared_ptr<FakeSink> sink;
    std::shared_ptr<FakeHotkey> hot;
    std::vector<std::unique_ptr<RawTestClient>> clients;

private:
    Fixture() = default;
    bool tornDown_ = false;
};

// When `missing`: records the failure-only check and tears the fixture
// down; the group then returns.
bool stopsAt(Fixture& fixture, bool missing, const QString& name);
// Sends, ignoring a missing client and write errors: the checks then fail
// on the missing answer.
void sendQuietly(RawTestClient* client, const ConnectMessage& message);
void sendRawQuietly(RawTestClient* client, const QByteArray& bytes);
// The type of every message, for details.
QStringList typesOf(const std::vector<ConnectMessage>& messages);

// The grant tokens' fixed prefix, "ql1_".
const QString& grantTokenPrefix();
// 47 characters: the prefix and 43 base64url characters.
bool isGrantToken(const QString& token);

// The sink's ended records as "[(1, \"revoked\"), ...]".
QString describeEnded(const FakeSink& sink);

// The printed form of a message for details: {"key": value, ...}.
QString printed(const ConnectMessage& message);
// A member's string, or none.
std::optional<QString> text(const std::optional<ConnectMessage>& message, const char* key);
// The connection on the server whose client id is given.
std::shared_ptr<ConnectConnection> serverConnection(const Fixture& fixture, const QString& clientId);

}  // namespace ConnectTestsA
