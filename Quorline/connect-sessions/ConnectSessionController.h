#pragma once
// One Connect read session: the client's text read through a playback for
// its owner connection, with the session's events sent back to that client.
// The router makes one per accepted read, forwards the owner's controls and
// appends, and ends it. Main thread only; callbacks the session installs on
// its playback hold it weakly, so a late callback after the end does nothing.
#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "connect-sessions/ChunkAssembler.h"
#include "connect-sessions/SessionEventMapper.h"
#include "connect/JSONValue.h"
#include "core/LanguagePref.h"
#include "platform/queues/NotificationCenter.h"
#include "reading/ConnectPlayback.h"

class ConnectConnection;

class ConnectSessionController : public std::enable_shared_from_this<ConnectSessionController> {
public:
    using Send = std::function<void(const ConnectMessage&, const std::optional<QString>& coalesceKey)>;

    // The amount of session text (UTF-16 units) that decides the shown voice.
    static constexpr int voiceSample = 20000;
    // Counts a finished reading for the review prompt; the application sets it.
    static std::function<void()> noteReviewSuccess;

    // An empty `send` sends to the owner while it is open, else drops.
    ConnectSessionController(QString sessionId, const std::shared_ptr<ConnectConnection>& owner,
                             std::unique_ptr<ChunkAssembler> assembler, std::shared_ptr<ConnectPlayback> playback,
                             Send send = {});
    ~ConnectSessionController();
    ConnectSessionController(const ConnectSessionController&) = delete;
    ConnectSessionController& operator=(const ConnectSessionController&) = delete;

    void begin(const std::optional<JSONValue>& id, std::optional<double> rate, int startOffset);
    void pause();
    void resume();
    void setRate(double rate);
    void seek(int offset);
    void skipSentence(int by);
    void append(const QString& chunk, bool more);
    // Whether the reading languages changed.
    bool setVoice(const LanguagePref& pref);
    void end(const QString& reason, const std::optional<QString>& by);
    // The owner's connection is closing: nothing is sent.
    void endSilently();

    SessionPhase phase() const { return mapper_.phase; }
    int sentenceCount() const { return static_cast<int>(playback_->sentences().size()); }
    int currentSentence() const;
    int position() const { return position_; }
    double rate = 1.0;
    std::optional<LanguagePref> voiceLanguage();
    const std::vector<LanguagePref>& languages() const { return playback_->languages(); }
    bool moreExpected() const { return assembler_->moreExpected(); }
    // Gone once the owner's connection is released after the end.
    std::shared_ptr<ConnectConnection> owner() const { return owner_.lock(); }
    int ownerId() const { return ownerId_; }
    const ChunkAssembler& assembler() const { return *assembler_; }
    const QString& sessionId() const { return sessionId_; }
    const QDateTime& startedAt() const { return startedAt_; }
    int wordEvents() const { return mapper_.wordEvents(); }
    ConnectPlayback& playback() { return *playback_; }

    std::function<void(const std::shared_ptr<ConnectSessionController>&, const QString& reason)> onEnded;
    std::function<void(bool speaking)> onSpeaking;
    std::function<void(ConnectSessionController&)> onChange;

    // Replaceable: the progress clock (monotonic nanoseconds), the reading
    // engine's message and whether it is down (installing or failed).
    std::function<quint64()> now;
    std::function<std::optional<QString>()> engineDetail;
    std::function<bool()> engineDown;

private:
    void deliver(const SessionEventMapper::Events& events);
    void wire();
    void unwire();
    void changed();
    void finished();
    void failed(const QString& message, PlaybackError kind);
    void fail(const QString& code, const QString& message, const std::optional<QString>& detail = std::nullopt);
    void teardown(const QString& reason);

    const QString sessionId_;
    std::weak_ptr<ConnectConnection> owner_;
    const int ownerId_;
    std::unique_ptr<ChunkAssembler> assembler_;
    std::shared_ptr<ConnectPlayback> playback_;
    SessionEventMapper mapper_;
    Send send_;
    bool speaking_ = false;
    bool tornDown_ = false;
    int position_ = 0;
    NotificationCenter::Token engineObserver_;
    const QDateTime startedAt_;
    std::optional<QString> voiceCode_;
};
