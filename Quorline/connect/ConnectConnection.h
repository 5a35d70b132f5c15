#pragma once
// One accepted client socket of the Connect server: reads frames, keeps the
// handshake order, dispatches messages, and writes an outbound queue without
// blocking, coalescing stale position events and cutting off a client that
// stops reading. Main thread only.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

#include "connect/ConnectCodeInfo.h"
#include "connect/ConnectRecords.h"
#include "connect/JSONValue.h"
#include "connect/NDJSONFramer.h"

class ConnectServerLink;
class ConsentHandle;
class FdSource;

class ConnectConnection : public std::enable_shared_from_this<ConnectConnection> {
public:
    class Phase {
    public:
        enum class Kind { awaitingHello, consentPending, ready };
        static Phase awaitingHello() { return Phase(Kind::awaitingHello, {}); }
        static Phase consentPending(const QString& requestId) { return Phase(Kind::consentPending, requestId); }
        static Phase ready() { return Phase(Kind::ready, {}); }
        Kind kind() const { return kind_; }
        // The open prompt's request id while consent is pending, else empty.
        const QString& requestId() const { return requestId_; }
        bool operator==(const Phase&) const = default;

    private:
        Phase(Kind kind, QString requestId) : kind_(kind), requestId_(std::move(requestId)) {}
        Kind kind_;
        QString requestId_;
    };

    static constexpr qint64 coalesceBytes = 262144;
    static constexpr qint64 closeBytes = 4194304;

    // For the server's accept, with a socket that is already non-blocking.
    // The connection owns fd from here on.
    static std::shared_ptr<ConnectConnection> make(int id, int fd, std::optional<pid_t> peerPid,
                                                   std::weak_ptr<ConnectServerLink> server);
    // A connection without a socket for the checks: `send` only collects
    // messages in `sentForTests`, `close` only marks it closed.
    static std::shared_ptr<ConnectConnection> makeForTests(int testId, std::optional<pid_t> peerPid, Phase phase,
                                                           QSet<QString> capabilities, quint64 lastInboundAt,
                                                           quint64 acceptedAt,
                                                           QString clientId = QStringLiteral("test.client"),
                                                           QString clientName = QStringLiteral("Test"),
                                                           std::optional<ConnectIdentity> identity = std::nullopt,
                                                           bool ownSafariExtension = false);
    ~ConnectConnection();
    ConnectConnection(const ConnectConnection&) = delete;
    ConnectConnection& operator=(const ConnectConnection&) = delete;

    void send(const ConnectMessage& message, const std::optional<QString>& coalesceKey = std::nullopt);
    void sendError(const QString& code, const QString& message, const std::optional<JSONValue>& id = std::nullopt,
                   const std::optional<QString>& sessionId = std::nullopt, bool fatal = false,
                   const JSONObject& extra = {});
    void closeFatal(const QString& code, const QString& message, const JSONObject& extra = {});
    // Stops reading and lets the queue drain for at most one second.
    void close();
    // Ends the connection at once (the server's stop calls it after close).
    void finish();
    // Tells the peer why with one try that never waits, then closes the
    // socket at once. Not from the connection's own handlers.
    void refuse(const QString& code, const QString& message);

    // Reads what the peer has already sent (its hello, when it said it),
    // as the next turn of the main loop would; a peer that left is finished.
    void readWaiting();
    // Bytes of a line begun but not ended.
    bool hasPartialFrame() const { return framer_.pendingByteCount() > 0; }

    int id() const { return id_; }
    std::optional<pid_t> peerPid() const { return peerPid_; }
    quint64 acceptedAt() const { return acceptedAt_; }
    quint64 lastInboundAt() const { return lastInboundAt_; }
    bool isOpen() const { return !closing_ && !closed_; }
    bool isConsentPending() const { return phase.kind() == Phase::Kind::consentPending; }
    bool isTest() const { return isTest_; }
    qint64 unsentBytes() const { return unsentBytes_; }
    qint64 droppedEvents() const { return droppedEvents_; }
    const QList<ConnectMessage>& sentForTests() const { return sentForTests_; }

    // Set by the server during the handshake.
    Phase phase = Phase::awaitingHello();
    QString clientId;
    QString clientName;
    std::optional<QString> clientInstance;
    std::optional<ConnectIdentity> identity;
    QSet<QString> capabilities;
    bool isOwnSafariExtension = false;
    std::shared_ptr<ConsentHandle> consentHandle;
    std::optional<ConnectCodeInfo> codeInfo;
    // The peer's process group, whose connections waiting for their hello
    // count together; none when the peer's process is not known.
    std::optional<pid_t> peerGroup;

private:
    struct Frame {
        QByteArray data;  // empty: a tombstone left by coalescing
        std::optional<QString> key;
    };
    enum class WriteResult { allWritten, wouldBlock, failed };

    ConnectConnection(int id, int fd, std::optional<pid_t> peerPid, std::weak_ptr<ConnectServerLink> server,
                      bool isTest);
    void startSources();
    void readable();
    void handleFrame(const QByteArray& frame);
    void dispatch(const QString& type, const ConnectMessage& message);
    void enqueue(QByteArray data, const std::optional<QString>& key);
    qint64 dropQueued(const QString& key);
    qsizetype firstDroppable() const { return offset_ > 0 ? head_ + 1 : head_; }
    WriteResult writeSome();
    void flush();
    void setWriteInterest(bool on);
    void cancelSource(std::unique_ptr<FdSource>& source);
    void notifyGone();
    // Sets `closing`; false for a test connection, which is then closed.
    bool beginClosing();

    int id_;
    std::optional<pid_t> peerPid_;
    quint64 acceptedAt_;
    quint64 lastInboundAt_ = 0;
    QList<ConnectMessage> sentForTests_;
    bool isTest_;
    int fd_;
    std::weak_ptr<ConnectServerLink> server_;
    NDJSONFramer framer_;
    bool closing_ = false;
    bool closed_ = false;
    bool goneNotified_ = false;
    std::unique_ptr<FdSource> readSource_;
    std::unique_ptr<FdSource> writeSource_;
    bool writeInterest_ = false;
    int liveSources_ = 0;
    std::vector<Frame> frames_;
    QHash<QString, QList<qsizetype>> keyIndices_;
    qsizetype head_ = 0;
    qsizetype offset_ = 0;
    qint64 unsentBytes_ = 0;
    qint64 droppedEvents_ = 0;
};
