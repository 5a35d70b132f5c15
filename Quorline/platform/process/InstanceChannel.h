#pragma once
// One running instance per user: the first launch listens on a Unix socket in
// the runtime folder; a later launch hands its request to it there and exits.
// Only processes of the same user are heard. Main thread only.
#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

class InstanceChannel {
public:
    // A request larger than this is dropped (a launch text is rarely near it).
    static constexpr int maxMessageBytes = 16 * 1024 * 1024;

    // "<runtime folder>/<name>.sock"; without a usable runtime folder, a 0700
    // folder of this user in the temporary folder. Empty when neither is safe.
    static QString socketPath(const QString& name);
    // A connection that has not finished its request by then is dropped.
    static constexpr int peerTimeoutMs = 10000;
    // At most this many launches are heard at once; more are turned away.
    static constexpr int maxPeers = 64;

    enum class Delivery {
        delivered,  // the instance confirmed receipt
        refused,    // an instance listens but refused the request (too large)
        absent,     // nothing of this user listens there (or it went away)
    };
    // Hands `message` to the instance listening at `path`. Only a socket of
    // this user is spoken to; a symbolic link there is never followed.
    // `answer`, when given, receives what the instance said back (empty for
    // a request it took as it was).
    static Delivery forward(const QString& path, const QByteArray& message, int timeoutMs = 5000,
                            QByteArray* answer = nullptr);
    // Why a request is refused, for the launch to print.
    static QString refusalText();

    explicit InstanceChannel(QString path);
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Each whole request of another launch, on the main queue.
    std::function<void(const QByteArray&)> onMessage;
    // Asked first, for a short text the launch prints (a value refused);
    // empty when the request is taken as it is.
    std::function<QByteArray(const QByteArray&)> answer;

    enum class Listen {
        listening,
        taken,   // another live instance holds the socket
        failed,  // the socket cannot be made here
    };
    // Takes the socket. A stale socket of this user that nobody answers on,
    // and a symbolic link planted in its place, are replaced; anything else
    // there is left alone.
    Listen listen();
    // Closes the socket and removes its file.
    void close();
    const QString& path() const { return path_; }

private:
    struct Peer;
    void accept();
    void readFrom(int fd);
    void drop(int fd);
    void refuse(int fd);

    QString path_;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<int, std::unique_ptr<Peer>> peers_;
};
