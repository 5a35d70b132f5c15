/*
 * Runs one client's socket from the main loop. Bytes read are cut into frames, decoded and
 * dispatched by the connection's phase; outgoing messages wait in a queue until the socket takes
 * them. Both directions obey two flags: closing_ stops new input and output while the queue
 * drains, closed_ marks the end. Socket failures lead to finish(), which tells the server and
 * cancels the two sources, and the descriptor is closed once both are gone. Calls to the server
 * may release the connection, so methods that make them first take a shared pointer to themselves.
 */
#include "connect/ConnectConnection.h"

#include "connect/ClientText.h"
#include "connect/ConnectMessageSink.h"
#include "connect/ConnectServerLink.h"
#include "connect/ConnectWire.h"
#include "connect/HotkeyRouting.h"
#include "core/Log.h"
#include "platform/queues/MainQueue.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr qsizetype kReadChunk = 65536;
// Written frames are cut from the front of the queue only while the client
// lags this far behind, and only when they are most of the queue.
constexpr qsizetype kCompactAfter = 1024;

// Changes to the wall clock do not move this value, so the difference of two readings is a
// duration. 2 s and 5 ns give 2000000005.
quint64 uptimeNanoseconds() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<quint64>(ts.tv_sec) * 1000000000ULL + static_cast<quint64>(ts.tv_nsec);
}

}  // namespace

ConnectConnection::ConnectConnection(int id, int fd, std::optional<pid_t> peerPid,
                                     std::weak_ptr<ConnectServerLink> server, bool isTest)
    : id_(id),
      peerPid_(peerPid),
      acceptedAt_(uptimeNanoseconds()),
      isTest_(isTest),
      fd_(fd),
      server_(std::move(server)),
      framer_(ConnectLimits::maxFrameBytes) {}

std::shared_ptr<ConnectConnection> ConnectConnection::make(int id, int fd, std::optional<pid_t> peerPid,
                                                           std::weak_ptr<ConnectServerLink> server) {
    std::shared_ptr<ConnectConnection> c(new ConnectConnection(id, fd, peerPid, std::move(server), false));
    // This cannot happen in the constructor: weak_from_this() yields an empty pointer until a
    // shared_ptr owns the object, and the handlers would then never reach the connection.
    c->startSources();
    return c;
}

std::shared_ptr<ConnectConnection> ConnectConnection::makeForTests(int testId, std::optional<pid_t> peerPid,
                                                                   Phase phase, QSet<QString> capabilities,
                                                                   quint64 lastInboundAt, quint64 acceptedAt,
                                                                   QString clientId, QString clientName,
                                                                   std::optional<ConnectIdentity> identity,
                                                                   bool ownSafariExtension) {
    // No descriptor, no sources and no server: send() records messages instead of writing them,
    // and handleFrame() returns right after stamping the time.
    std::shared_ptr<ConnectConnection> c(new ConnectConnection(testId, -1, peerPid, {}, true));
    c->phase = std::move(phase);
    c->capabilities = std::move(capabilities);
    c->lastInboundAt_ = lastInboundAt;
    c->acceptedAt_ = acceptedAt;
    c->clientId = std::move(clientId);
    c->clientName = std::move(clientName);
    c->identity = std::move(identity);
    c->isOwnSafariExtension = ownSafariExtension;
    return c;
}

ConnectConnection::~ConnectConnection() {
    // Only reached without finish() when the server dropped a live
    // connection; the sources go first, then the socket.
    readSource_.reset();
    writeSource_.reset();
    // fd_ is -1 once finish() or refuse() has had the socket closed. Closing the old number again
    // could hit a descriptor opened since.
    if (!isTest_ && fd_ >= 0) ::close(fd_);
}

void ConnectConnection::startSources() {
    // Strong pointers in the handlers would make a cycle, the connection owning the source and the
    // source owning the connection, and the destructor would never run.
    std::weak_ptr<ConnectConnection> weak = weak_from_this();
    readSource_ = std::make_unique<FdSource>(fd_, FdSource::Kind::Read, [weak] {
        if (auto self = weak.lock()) self->readable();
    });
    writeSource_ = std::make_unique<FdSource>(fd_, FdSource::Kind::Write, [weak] {
        if (auto self = weak.lock()) self->flush();
    });
    // A socket with room counts as writable even when nothing is queued, so this source stays off
    // until flush() meets a write that would block.
    writeSource_->setEnabled(false);
    liveSources_ = 2;
}

// Reading ---------------------------------------------------------------

void ConnectConnection::readWaiting() {
    if (!isOpen() || fd_ < 0) return;
    // A peer that left reads as readable too: readable() then finishes it.
    pollfd p{fd_, POLLIN, 0};
    // The timeout of 0 makes this a check that does not wait; with nothing to read it returns 0.
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR))) readable();
}

void ConnectConnection::readable() {
    if (closed_) return;
    const auto self = shared_from_this();  // a handler may drop the last outside reference
    // One chunk per turn of the main loop: a client that writes faster than
    // we parse must not keep the others waiting. The rest waits in the socket
    // and wakes us again on the next turn.
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    if (!closing_) {
        ssize_t n;
        do {
            n = ::read(fd_, buffer.data(), static_cast<size_t>(buffer.size()));
        } while (n < 0 && errno == EINTR);
        if (n == 0) {
            Log::connect(QStringLiteral("conn#%1 peer closed").arg(id_));
            finish();
            return;
        }
        if (n < 0) {
            // Nothing was waiting after all. That is no failure, and the read source stays on for
            // the next data.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            finish();
            return;
        }
        std::vector<QByteArray> frames;
        try {
            frames = framer_.push(QByteArray(buffer.constData(), static_cast<qsizetype>(n)));
        } catch (const NDJSONFramer::FrameTooLarge&) {
            if (isOpen()) {
                // One chunk can complete several frames, but a frame over the limit ends the
                // connection, so the reason is sent as a fatal error before close().
                sendError(QStringLiteral("protocolError"), ConnectWire::frameTooLargeText(ConnectLimits::maxFrameBytes),
                          std::nullopt, std::nullopt, true);
                close();
            }
            return;
        }
        for (const QByteArray& frame : frames) {
            // An earlier frame of the same chunk may have ended the connection, so the flags are
            // read again before each one and the remaining frames are discarded.
            if (closed_ || closing_) return;
            handleFrame(frame);
        }
    }
}

void ConnectConnection::handleFrame(const QByteArray& frame) {
    // Stamped before decoding, so a malformed frame counts as inbound activity too.
    lastInboundAt_ = uptimeNanoseconds();
    if (server_.expired()) return;
    ConnectMessage message;
    try {
        message = ConnectWire::decode(frame);
    } catch (const ConnectWire::CodingError&) {
        closeFatal(QStringLiteral("protocolError"), ConnectWire::malformedJSONText(frame.size()));
        return;
    }
    const auto type = message.messageType();
    if (!type) {
        closeFatal(QStringLiteral("protocolError"), QStringLiteral("Message without a string type."));
        return;
    }
    dispatch(*type, message);
}

// The phase is judged before the request. While consent is pending a ping is answered and a pong
// ignored, but "listVoices" ends the connection with "unauthorized"; once ready, the same message
// reaches the server.
void ConnectConnection::dispatch(const QString& type, const ConnectMessage& message) {
    const auto server = server_.lock();
    if (!server) return;
    const auto self = shared_from_this();
    const QString protocolError = QStringLiteral("protocolError");
    const QString helloAgain = QStringLiteral("hello was already sent on this connection.");

    switch (phase.kind()) {
    case Phase::Kind::awaitingHello:
        if (type == QLatin1String("hello")) server->handleHello(self, message);
        else closeFatal(protocolError, QStringLiteral("The first message must be hello."));
        return;

    case Phase::Kind::consentPending:
        if (type == QLatin1String("ping")) server->pong(self, message);
        else if (type == QLatin1String("pong")) return;
        else if (type == QLatin1String("hello")) closeFatal(protocolError, helloAgain);
        else
            closeFatal(QStringLiteral("unauthorized"), QStringLiteral("Consent is still pending."),
                       JSONObject{{QStringLiteral("reason"), QStringLiteral("pending")}});
        return;

    case Phase::Kind::ready: break;
    }

    if (type == QLatin1String("hello")) {
        closeFatal(protocolError, helloAgain);
    } else if (type == QLatin1String("ping")) {
        server->pong(self, message);
    } else if (type == QLatin1String("pong")) {
        // Answers to nothing we asked; ignored.
    } else if (type == QLatin1String("listVoices")) {
        server->listVoices(self, message);
    } else if (type == QLatin1String("readAccepted")) {
        const auto requestId = message.string(QStringLiteral("requestId"));
        if (!requestId) return server->invalid(self, message, QStringLiteral("requestId"));
        // Without a hotkey router the answer is dropped, and the client hears nothing.
        if (const auto hotkey = server->hotkeyRouter()) hotkey->readAccepted(self, *requestId);
    } else if (type == QLatin1String("readDecline")) {
        const auto requestId = message.string(QStringLiteral("requestId"));
        if (!requestId) return server->invalid(self, message, QStringLiteral("requestId"));
        if (const auto hotkey = server->hotkeyRouter())
            hotkey->readDeclined(self, *requestId,
                                 message.string(QStringLiteral("reason")).value_or(QStringLiteral("other")),
                                 message.string(QStringLiteral("detail")));
    } else if (const auto sink = server->messageSink()) {
        sink->connectionDidReceive(self, type, message);
    } else if (const JSONValue* id = message.member(QStringLiteral("id"))) {
        // Reached only when there is no message sink, which otherwise receives every type not
        // handled above. A message without an id gets no reply.
        sendError(QStringLiteral("unknownType"), QStringLiteral("Unknown message type."), *id);
    }
}

// Sending ---------------------------------------------------------------

void ConnectConnection::send(const ConnectMessage& message, const std::optional<QString>& coalesceKey) {
    // Refusing frames from here on means that the queue can only shrink while close() drains it.
    if (closed_ || closing_) return;
    if (isTest_) {
        sentForTests_.append(message);
        return;
    }
    QByteArray data;
    try {
        data = ConnectWire::frame(message);
    } catch (const ConnectWire::CodingError&) {
        return;  // unencodable: dropped without a word
    }
    // Above this mark a new event replaces the queued ones with its key: three waiting frames give
    // way to one, and droppedEvents_ grows by 3. This must precede enqueue(), or the new frame
    // would be dropped with the old ones.
    if (coalesceKey && unsentBytes_ > coalesceBytes) droppedEvents_ += dropQueued(*coalesceKey);
    enqueue(std::move(data), coalesceKey);
    if (unsentBytes_ <= closeBytes) {
        flush();
        return;
    }

    Log::connect(QStringLiteral("conn#%1 slow consumer unsent=%2; closing").arg(id_).arg(unsentBytes_));
    // A frame partly written is finished, so the stream stays well formed.
    const qsizetype from = firstDroppable();
    for (qsizetype i = from; i < static_cast<qsizetype>(frames_.size()); ++i) {
        // Slots already blanked by dropQueued() have neither data nor key, so they change neither
        // count here.
        unsentBytes_ -= frames_[i].data.size();
        if (frames_[i].key) ++droppedEvents_;
    }
    frames_.erase(frames_.begin() + from, frames_.end());
    // The recorded positions point into the part just erased. A partly written frame stays queued
    // but can no longer be found by its key, which no longer matters as the connection is closing.
    keyIndices_.clear();
    // Queued directly, because send() would test the limit again and could end up back here.
    enqueue(ConnectWire::frame(
                ConnectMessage{{QStringLiteral("type"), QStringLiteral("error")},
                               {QStringLiteral("code"), QStringLiteral("slowConsumer")},
                               {QStringLiteral("message"), QStringLiteral("The client is not reading; closing.")},
                               {QStringLiteral("fatal"), true}}),
            std::nullopt);
    close();
}

void ConnectConnection::sendError(const QString& code, const QString& message, const std::optional<JSONValue>& id,
                                  const std::optional<QString>& sessionId, bool fatal, const JSONObject& extra) {
    send(ConnectWire::errorMessage(code, message, fatal, id, sessionId, extra));
    QString line = QStringLiteral("conn#%1 error code=%2 fatal=%3").arg(id_).arg(code, fatal ? "true" : "false");
    if (sessionId) line += " session=" + ClientText::token(*sessionId);
    Log::connect(line);
}

void ConnectConnection::closeFatal(const QString& code, const QString& message, const JSONObject& extra) {
    if (!isOpen()) return;
    // The error has to go first: close() sets closing_, after which send() discards whatever it is
    // given.
    sendError(code, message, std::nullopt, std::nullopt, true, extra);
    close();
}

void ConnectConnection::enqueue(QByteArray data, const std::optional<QString>& key) {
    // The size before push_back is the position the frame is about to take. Positions count from
    // the start of frames_, including frames already written, not from head_.
    if (key) keyIndices_[*key].append(static_cast<qsizetype>(frames_.size()));
    unsentBytes_ += data.size();
    frames_.push_back(Frame{std::move(data), key});
}

// Blanks the waiting frames of one key and returns their number. The slots are not erased, as that
// would shift the positions recorded for other keys; writeSome() steps over the blanks.
qint64 ConnectConnection::dropQueued(const QString& key) {
    const auto it = keyIndices_.find(key);
    if (it == keyIndices_.end() || it->isEmpty()) return 0;
    const qsizetype first = firstDroppable();
    QList<qsizetype> kept;
    qint64 dropped = 0;
    // With head_ 2, first 3 and the key at 1, 2 and 4: frame 1 is already written and is
    // forgotten, 2 stays recorded, 4 is blanked, and the result is 1.
    for (const qsizetype index : std::as_const(*it)) {
        if (index >= static_cast<qsizetype>(frames_.size()) || frames_[index].key != key) continue;
        if (index >= first) {
            unsentBytes_ -= frames_[index].data.size();
            frames_[index] = Frame{};
            ++dropped;
        } else if (index >= head_) {
            kept.append(index);  // the frame being written
        }
    }
    if (kept.isEmpty()) keyIndices_.erase(it);
    else *it = std::move(kept);
    return dropped;
}

// Writes frames in order until the queue is empty, the socket is full or the write fails. offset_
// records how much of the front frame is out: after 600 of 1000 bytes, the next send starts at 600
// and asks for 400.
ConnectConnection::WriteResult ConnectConnection::writeSome() {
    for (;;) {
        if (head_ >= static_cast<qsizetype>(frames_.size())) {
            frames_.clear();  // keeps the storage
            keyIndices_.clear();
            head_ = 0;
            offset_ = 0;
            return WriteResult::allWritten;
        }
        const Frame& frame = frames_[head_];
        // A slot blanked by dropQueued(), which has already taken its bytes off the total. Sending
        // zero bytes would return 0 and pass for a failure below.
        if (frame.data.isEmpty()) {
            ++head_;
            continue;
        }
        // Without MSG_NOSIGNAL, writing to a peer that has left would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = ::send(fd_, frame.data.constData() + offset_,
                                 static_cast<size_t>(frame.data.size() - offset_), MSG_NOSIGNAL);
        if (n > 0) {
            offset_ += n;
            unsentBytes_ -= n;
            if (offset_ == frame.data.size()) {
                ++head_;
                offset_ = 0;
            }
            continue;
        }
        if (n == 0) return WriteResult::failed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // With head_ 1500 and 2000 frames, 1500 written ones are cut and 500 move down. With
            // 4000 frames nothing is cut, since more would have to move than is freed.
            if (head_ > kCompactAfter && static_cast<qsizetype>(frames_.size()) < 2 * head_) {
                const qsizetype oldHead = head_;
                frames_.erase(frames_.begin(), frames_.begin() + oldHead);
                // offset_ stays as it is, because it counts within the front frame, which now sits
                // at 0. The key positions must follow the move: 1700 becomes 200 after a cut of
                // 1500, and those below 1500 are forgotten.
                head_ = 0;
                for (auto k = keyIndices_.begin(); k != keyIndices_.end();) {
                    QList<qsizetype> rebased;
                    for (const qsizetype index : std::as_const(*k))
                        if (index >= oldHead) rebased.append(index - oldHead);
                    if (rebased.isEmpty()) {
                        k = keyIndices_.erase(k);
                    } else {
                        *k = std::move(rebased);
                        ++k;
                    }
                }
            }
            return WriteResult::wouldBlock;
        }
        return WriteResult::failed;
    }
}

void ConnectConnection::flush() {
    if (closed_ || isTest_) return;
    const auto self = shared_from_this();
    switch (writeSome()) {
    case WriteResult::wouldBlock:
        if (!writeInterest_) setWriteInterest(true);
        break;
    case WriteResult::allWritten:
        if (writeInterest_) setWriteInterest(false);
        // The last frame is out, so a closing connection ends now instead of waiting for the timer
        // set in close().
        if (closing_) finish();
        break;
    case WriteResult::failed: finish(); break;
    }
}

void ConnectConnection::setWriteInterest(bool on) {
    writeInterest_ = on;
    if (writeSource_) writeSource_->setEnabled(on);
}

// Closing ---------------------------------------------------------------

void ConnectConnection::notifyGone() {
    // A connection that goes through close() and then finish() comes here twice; the server is
    // told at most once.
    if (goneNotified_) return;
    goneNotified_ = true;
    if (const auto server = server_.lock()) server->connectionGone(shared_from_this());
}

void ConnectConnection::cancelSource(std::unique_ptr<FdSource>& source) {
    if (!source) return;
    // Switched off at once, because the release below comes a turn later and the handler must not
    // fire in between.
    source->setEnabled(false);
    // The source may be the one whose handler is running now: it goes away
    // on the next turn of the main loop, and the second one to go closes
    // the socket.
    std::shared_ptr<FdSource> cancelled(std::move(source));
    // The captured pointer keeps the connection alive until this has run. liveSources_ goes from 2
    // to 0 only when both sources are cancelled; after close() alone it stops at 1, so the socket
    // stays open for the remaining writes.
    MainQueue::async([self = shared_from_this(), cancelled]() mutable {
        cancelled.reset();
        if (--self->liveSources_ == 0 && self->fd_ >= 0) {
            ::close(self->fd_);
            self->fd_ = -1;
        }
    });
}

// Returns whether the caller has a real socket to wind down. For a test connection both flags are
// set here and the caller stops, so the server is not notified.
bool ConnectConnection::beginClosing() {
    closing_ = true;
    if (!isTest_) return true;
    closed_ = true;  // a test connection has nothing to wind down
    return false;
}

// Stops reading and tells the server now, but leaves the write side running so that queued frames,
// such as a fatal error, can still go out.
void ConnectConnection::close() {
    if (closing_ || closed_) return;
    if (!beginClosing()) return;
    const auto self = shared_from_this();
    notifyGone();
    cancelSource(readSource_);
    flush();
    // Limits the draining to one second for a client that does not read. If flush() has finished
    // the connection before that, finish() finds closed_ set and does nothing.
    MainQueue::after(1.0, [self] { self->finish(); });
}

// Turns a client away within this call: the reason gets one non-blocking attempt that bypasses the
// queue, its result is ignored, and queued frames are not drained as they are in close().
void ConnectConnection::refuse(const QString& code, const QString& message) {
    if (!isOpen()) return;
    if (isTest_) return closeFatal(code, message);
    const auto self = shared_from_this();
    const QByteArray why = ConnectWire::frame(ConnectWire::errorMessage(code, message, true));
    (void)!::send(fd_, why.constData(), static_cast<size_t>(why.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Set before the server is told, so that a send() or close() it makes on this connection in
    // response returns at once.
    closing_ = true;
    notifyGone();
    closed_ = true;
    // None of this connection's handlers runs now: the sources and the
    // socket go here, not a turn later.
    readSource_.reset();
    writeSource_.reset();
    liveSources_ = 0;
    ::close(fd_);
    fd_ = -1;
    if (const auto server = server_.lock()) server->removeConnection(id_);
    Log::connect(QStringLiteral("conn#%1 closed: refused (%2)").arg(id_).arg(code));
}

// The end reached from a peer that left, a failed read or write, a drained queue or the timer.
// Frames still queued are not sent.
void ConnectConnection::finish() {
    if (closed_) return;
    if (!beginClosing()) return;
    const auto self = shared_from_this();
    notifyGone();
    closed_ = true;
    // After close() readSource_ is already null and this does nothing; cancelling the write source
    // then brings the count to 0.
    cancelSource(readSource_);
    writeInterest_ = false;
    cancelSource(writeSource_);
    // The server may give up its reference here; self keeps the members alive for the log line
    // below.
    if (const auto server = server_.lock()) server->removeConnection(id_);
    Log::connect(QStringLiteral("conn#%1 closed dropped=%2").arg(id_).arg(droppedEvents_));
}
