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
    // Hands `message` to the instance listening at `path`; true once it
    // confirmed receipt. False when nothing listens there (or it went away).
    static bool forward(const QString& path, const QByteArray& message, int timeoutMs = 5000);

    explicit InstanceChannel(QString path);
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // Each whole request of another launch, on the main queue.
    std::function<void(const QByteArray&)> onMessage;

    // Takes the socket: false when another live instance holds it (a stale
    // socket file nobody answers on is replaced).
    bool listen();
    // Closes the socket and removes its file.
    void close();
    const QString& path() const { return path_; }

private:
    struct Peer;
    void accept();
    void readFrom(int fd);
    void drop(int fd);

    QString path_;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<int, std::unique_ptr<Peer>> peers_;
};
