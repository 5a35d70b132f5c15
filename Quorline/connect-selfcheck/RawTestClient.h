#pragma once
// The self-checks' own client of a Connect socket: it speaks to the server
// under test as a foreign program would, with its own framing, and waits by
// spinning the main run loop so the server keeps working. Main thread only.
#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>
#include <vector>

#include "connect/JSONValue.h"
#include "connect/NDJSONFramer.h"

class RawTestClient {
public:
    class RawError : public std::exception {
    public:
        enum Kind { connectFailed, writeFailed, pathTooLong, closed };
        RawError(Kind kind, int code = 0) : kind(kind), code(code) {}
        const char* what() const noexcept override { return "raw client error"; }
        Kind kind;
        int code;  // errno of connectFailed and writeFailed
    };
    struct Gathered {
        std::vector<ConnectMessage> messages;
        bool closed = false;
    };

    // Throws RawError.
    explicit RawTestClient(const QString& path);
    ~RawTestClient();
    RawTestClient(const RawTestClient&) = delete;
    RawTestClient& operator=(const RawTestClient&) = delete;

    // Frames the message (the coding error is thrown before anything is
    // written) and writes it with sendRaw.
    void send(const ConnectMessage& message);
    // Writes every byte within 10 s. Throws RawError.
    void sendRaw(const QByteArray& bytes);
    // The next message within the timeout; a waiting one comes at once.
    std::optional<ConnectMessage> next(double timeout);
    Gathered readUntilClosed(double timeout);
    void setReceiveBuffer(int bytes);
    void close();

    int fd = -1;
    bool peerClosed = false;
    // Nothing left unread in the inbox.
    bool inboxEmpty() const { return inbox_.empty(); }

private:
    NDJSONFramer framer_;
    std::vector<ConnectMessage> inbox_;
};
