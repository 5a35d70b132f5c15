#pragma once
// One listening Unix socket of the Connect server, and the lock that keeps
// two starting instances from probing and replacing each other's socket.
// Main thread only.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <utility>

#include "platform/queues/MainQueue.h"

class ConnectListener {
public:
    // Refuses a path a live server answers on; otherwise replaces whatever
    // file is there with a fresh 0600 socket. `accept` runs on the main
    // queue with the listening fd whenever connections wait. Throws
    // ConnectPathError.
    static std::unique_ptr<ConnectListener> open(const QString& path, std::function<void(int)> accept);
    // Whether a server answers on the socket path.
    static bool isListening(const QString& path);

    ~ConnectListener();
    ConnectListener(const ConnectListener&) = delete;
    ConnectListener& operator=(const ConnectListener&) = delete;

    // Stops listening and removes the socket file while it is still ours.
    void close();

    // Stops watching for connections for a while (they stay queued).
    void pause(double seconds);

    int fd() const { return fd_; }
    const QString& path() const { return path_; }

private:
    ConnectListener(int fd, QString path, std::optional<std::pair<dev_t, ino_t>> bound);

    int fd_;
    QString path_;
    std::unique_ptr<FdSource> source_;
    WorkItem resume_;
    // The socket file as bound, so a later instance's file is never removed.
    std::optional<std::pair<dev_t, ino_t>> bound_;
};

// An exclusive lock on "connect.lock" in the Connect folder, held while a
// server probes, replaces and binds its sockets. Throws ConnectPathError when
// it cannot be had within a few seconds.
class ConnectStartLock {
public:
    explicit ConnectStartLock(const QString& folder);
    ~ConnectStartLock();
    ConnectStartLock(const ConnectStartLock&) = delete;
    ConnectStartLock& operator=(const ConnectStartLock&) = delete;

    static const QString& fileName();  // "connect.lock"

private:
    int fd_ = -1;
};
