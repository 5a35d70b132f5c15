#pragma once
// Turns the reading commands of connected clients ("read", "append",
// "pause", "resume", "stop", "seek", "setRate") into the application's one
// active Connect reading session: validates each command, keeps a command
// budget per connection, answers "ok" or an error, and is the application's
// handle on that session. Main thread only; no locks.
//
// Written in ConnectRouter.cpp (dispatch, budget, session look-up, controls)
// and ConnectRouterRead.cpp (starting a read).
#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "connect/ConnectMessageSink.h"
#include "connect/HotkeySessionControl.h"
#include "connect/JSONValue.h"
#include "core/LanguagePref.h"
#include "core/Sentence.h"

class ConnectConnection;
class ConnectPlayback;
class ConnectReadingHost;
class ConnectSessionController;
class HotkeyRouting;

class ConnectRouter final : public ConnectMessageSink,
                            public HotkeySessionControl,
                            public std::enable_shared_from_this<ConnectRouter> {
public:
    using Connection = std::shared_ptr<ConnectConnection>;
    using Session = std::shared_ptr<ConnectSessionController>;
    using MakePlayback = std::function<std::shared_ptr<ConnectPlayback>(
        const std::vector<SentencePtr>& sentences, const QString& voice, double speed,
        const std::vector<LanguagePref>& languages)>;

    static constexpr int controlsPerSecond = 50;

    // The process-wide router with the default hooks.
    static const std::shared_ptr<ConnectRouter>& shared();
    // A private router with the default hooks: voices from the voice
    // catalogue, a Reader per session, the monotonic clock.
    ConnectRouter();
    ~ConnectRouter() override;
    ConnectRouter(const ConnectRouter&) = delete;
    ConnectRouter& operator=(const ConnectRouter&) = delete;

    // Clamps into ConnectLimits::rateRange.
    static double clamp(double rate);
    // The log form of a client-chosen id.
    static QString token(const QString& id);

    std::weak_ptr<ConnectReadingHost> host;
    std::weak_ptr<HotkeyRouting> hotkey;
    Session activeSession;
    std::function<std::optional<LanguagePref>(const QString& voiceId)> resolveVoice;
    MakePlayback makePlayback;
    // Run on every new session before it becomes active.
    std::function<void(const Session&)> configureSession;
    // Run on every new session right after it became active, before it begins.
    std::function<void(const Session&)> onSessionStart;
    std::function<quint64()> now;

    // ConnectMessageSink
    void connectionDidReceive(const Connection& connection, const QString& type, const ConnectMessage& message) override;
    void connectionDidBecomeReady(const Connection& connection) override;
    void connectionWillClose(const Connection& connection) override;
    void endSession(const Connection& ownedBy, const QString& reason, const std::optional<QString>& by) override;

    // HotkeySessionControl
    std::optional<int> activeOwnerConnectionId() const override;
    std::optional<SessionPhase> activePhase() const override;
    void toggleActive() override;
    void preemptByQuorline() override;

    // The application's own controls; each acts only on a live session.
    bool endActiveSession();
    bool endSession(const QDateTime& startedSince);
    void pauseForDictation();
    void skipActiveSentence(int by);
    void setActiveRate(double rate);
    void setActiveVoice(const QString& voiceId);
    void stopActive();

private:
    struct Budget {
        quint64 windowStart = 0;
        int count = 0;
    };

    // None when the session started, else the code it was refused with.
    std::optional<QString> startRead(const Connection& connection, const ConnectMessage& message, bool forcedPreempt);
    void dispatchRead(const Connection& connection, const ConnectMessage& message);
    void append(const Connection& connection, const ConnectMessage& message);
    void control(const Connection& connection, const QString& type, const ConnectMessage& message);
    // The live session the command names and the connection owns, else the
    // error is sent and none returned.
    Session lookUp(const Connection& connection, const ConnectMessage& message);
    bool withinBudget(const Connection& connection);
    void ok(const Connection& connection, const ConnectMessage& message, const QString& sessionId);
    // The active session unless it has ended.
    Session live() const;
    void logLive(const QString& suffix) const;

    std::map<int, Budget> budget_;
};
