#pragma once
// Follows the reading sessions the router starts and drives the floating
// controls pill through a display: shown while a client's reading runs,
// updated on every change, hidden hideDelay after the end. Its actions reach
// only the followed session while it is the router's live active one. Main
// thread only; no locks.
//
// Launch wiring (the application, once, on the main thread):
//   auto pill = ConnectPillController::shared();
//   pill->makeDisplay = [] { return std::make_shared<ConnectPillWindow>(); };
//   pill->attach(ConnectRouter::shared());
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "connect-sessions/ConnectPillModel.h"
#include "core/LanguagePref.h"
#include "platform/queues/NotificationCenter.h"

class ConnectRouter;
class ConnectSessionController;

// What the controller drives; the pill window realises it.
class ConnectPillDisplay {
public:
    virtual ~ConnectPillDisplay() = default;
    // Also while a fade-out runs.
    virtual void show(const ConnectPillModel& model) = 0;
    virtual void update(const ConnectPillModel& model) = 0;
    virtual void hide() = 0;
};

class ConnectPillController : public std::enable_shared_from_this<ConnectPillController> {
public:
    using TimerToken = std::shared_ptr<void>;

    static constexpr double hideDelay = 1.0;  // seconds the pill stays after its session ended

    // The process-wide controller, kept for the process's life.
    static const std::shared_ptr<ConnectPillController>& shared();
    // Production hooks: the Connect settings, the main queue's timers and the voice catalogue.
    ConnectPillController();
    ~ConnectPillController();
    ConnectPillController(const ConnectPillController&) = delete;
    ConnectPillController& operator=(const ConnectPillController&) = delete;

    std::function<bool()> isEnabled;
    // Made at first use; the production one is set by the application.
    std::function<std::shared_ptr<ConnectPillDisplay>()> makeDisplay;
    std::function<TimerToken(double seconds, std::function<void()> body)> schedule;
    std::function<void(const TimerToken&)> cancel;
    std::function<std::vector<VoiceOption>(const LanguagePref&, bool onlyLanguage)> voiceOptions;

    void attach(const std::shared_ptr<ConnectRouter>& router);
    // The Connect settings were saved.
    void settingsChanged();

    void playPause();
    void previous();
    void next();
    void setRate(double rate);
    void stop();
    void setVoice(const QString& voiceId);
    // None unless the followed session is live and has voices to offer.
    std::optional<ConnectVoiceChoices> voiceChoices();
    // The followed session is the router's active one and has not ended.
    bool ownLive() const;

    const std::optional<ConnectPillModel>& model() const { return model_; }
    bool isShown() const { return isShown_; }

private:
    void sessionStarted(const std::shared_ptr<ConnectSessionController>& session);
    void sessionChanged(ConnectSessionController& session);
    void hideNow();
    // Made by makeDisplay at first use; none while the application sets no window.
    ConnectPillDisplay* display();
    // Runs fn with the router when the followed session is live.
    void whenLive(const std::function<void(ConnectRouter&)>& fn);

    std::weak_ptr<ConnectRouter> router_;
    std::weak_ptr<ConnectSessionController> session_;
    std::optional<ConnectPillModel> model_;
    bool isShown_ = false;
    std::shared_ptr<ConnectPillDisplay> display_;
    TimerToken hideTimer_;
    NotificationCenter::Token settingsObserver_;
};
