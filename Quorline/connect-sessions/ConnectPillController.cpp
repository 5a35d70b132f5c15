/*
 * Turns the changes of one followed session into show, update and hide calls on a display, and
 * passes the pill's actions back to the router. Attaching hooks the router's session start; from
 * then on a change of the session rebuilds the model, which is compared with the last one to skip
 * needless updates. Sessions and router are held weakly, so the pill never prolongs a reading.
 * Attach must run before anything is followed.
 */
#include "connect-sessions/ConnectPillController.h"

#include "connect-sessions/ConnectRouter.h"
#include "connect-sessions/ConnectSessionController.h"
#include "connect/ConnectStore.h"
#include "platform/queues/MainQueue.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoiceOrdering.h"

const std::shared_ptr<ConnectPillController>& ConnectPillController::shared() {
    // The heap pointer is never deleted, so no destructor runs for it while the process exits.
    static const auto* instance = new std::shared_ptr<ConnectPillController>(std::make_shared<ConnectPillController>());
    return *instance;
}

ConnectPillController::ConnectPillController()
    : isEnabled([] { return ConnectStore::shared()->settings().showControls; }),
      schedule([](double seconds, std::function<void()> body) -> TimerToken {
          return std::make_shared<WorkItem>(MainQueue::after(seconds, std::move(body)));
      }),
      cancel([](const TimerToken& token) {
          if (token) static_cast<WorkItem*>(token.get())->cancel();
      }),
      voiceOptions([](const LanguagePref& pref, bool onlyLanguage) {
          return VoiceCatalog::shared().pickerOptions(pref, onlyLanguage);
      }) {}

ConnectPillController::~ConnectPillController() {
    if (settingsObserver_) NotificationCenter::shared().removeObserver(settingsObserver_);
}

void ConnectPillController::attach(const std::shared_ptr<ConnectRouter>& router) {
    router_ = router;
    // Callbacks hold a weak pointer, so neither the router nor the notification centre keeps the
    // controller alive. This needs the controller to be owned by a shared_ptr already, or the lock
    // would fail each time.
    std::weak_ptr<ConnectPillController> weak = weak_from_this();
    router->onSessionStart = [weak](const std::shared_ptr<ConnectSessionController>& session) {
        if (auto self = weak.lock()) self->sessionStarted(session);
    };
    // Attaching again replaces the router's callback but keeps the one settings observer, so a
    // save is not handled twice.
    if (!settingsObserver_)
        settingsObserver_ = NotificationCenter::shared().addObserver(ConnectStore::didChangeSettings(), [weak](const Notification&) {
            if (auto self = weak.lock()) self->settingsChanged();
        });
}

void ConnectPillController::sessionStarted(const std::shared_ptr<ConnectSessionController>& session) {
    // The earlier session may outlive its turn; without its callback it can no longer report here.
    if (auto earlier = session_.lock()) earlier->onChange = nullptr;
    session_ = session;
    std::weak_ptr<ConnectPillController> weak = weak_from_this();
    session->onChange = [weak](ConnectSessionController& changed) {
        if (auto self = weak.lock()) self->sessionChanged(changed);
    };
    // Takes the starting state at once instead of waiting for the session's first change.
    sessionChanged(*session);
}

void ConnectPillController::sessionChanged(ConnectSessionController& session) {
    const auto followed = session_.lock();
    // Drops a change from a session that is no longer the followed one, so it cannot overwrite the
    // newer model.
    if (!followed || followed.get() != &session) return;
    const ConnectPillModel m = ConnectPillModel::of(session);
    const std::optional<ConnectPillModel> previous = model_;
    model_ = m;
    const bool changed = !previous || *previous != m;
    if (m.phase == SessionPhase::ended) {
        if (!isShown_) return;  // a session that ends while the pill is off shows nothing
        if (auto* d = display(); d && changed) d->update(m);
        // The timer is set once: further changes of an ended session do not push the hiding back.
        if (!hideTimer_) {
            std::weak_ptr<ConnectPillController> weak = weak_from_this();
            hideTimer_ = schedule(hideDelay, [weak] {
                if (auto self = weak.lock()) {
                    // The token is dropped first, so hideNow does not cancel the timer whose body
                    // is running.
                    self->hideTimer_.reset();
                    self->hideNow();
                }
            });
        }
        return;
    }
    // A new session keeps the pill that waits to hide after the previous one.
    if (hideTimer_) {
        cancel(hideTimer_);
        hideTimer_.reset();
    }
    // The model is already stored by now, so it stays current even while the pill is switched off.
    if (!isEnabled()) {
        hideNow();
        return;
    }
    if (isShown_) {
        if (auto* d = display(); d && changed) d->update(m);
    } else {
        // Records that the pill should be up, and is set even when no display can be made.
        isShown_ = true;
        if (auto* d = display()) d->show(m);
    }
}

// Switching the controls on in mid-reading shows the pill at once. In the other cases, including
// an ended session still waiting out hideDelay, it is hidden without delay.
void ConnectPillController::settingsChanged() {
    const auto session = session_.lock();
    if (session && session->phase() != SessionPhase::ended && isEnabled())
        sessionChanged(*session);
    else
        hideNow();
}

void ConnectPillController::hideNow() {
    if (hideTimer_) {
        cancel(hideTimer_);
        hideTimer_.reset();
    }
    if (!isShown_) return;
    isShown_ = false;
    // Uses the member and not display(), so hiding never creates a window.
    if (display_) display_->hide();
}

ConnectPillDisplay* ConnectPillController::display() {
    if (!display_ && makeDisplay) display_ = makeDisplay();
    return display_.get();
}

// Following a session is not enough: the router may have moved on to another one, and a press on
// the pill must not reach that.
bool ConnectPillController::ownLive() const {
    const auto session = session_.lock();
    const auto router = router_.lock();
    return session && router && router->activeSession == session && session->phase() != SessionPhase::ended;
}

void ConnectPillController::whenLive(const std::function<void(ConnectRouter&)>& fn) {
    if (!ownLive()) return;
    if (auto router = router_.lock()) fn(*router);
}

void ConnectPillController::playPause() {
    whenLive([](ConnectRouter& r) { r.toggleActive(); });
}
void ConnectPillController::previous() {
    whenLive([](ConnectRouter& r) { r.skipActiveSentence(-1); });
}
void ConnectPillController::next() {
    whenLive([](ConnectRouter& r) { r.skipActiveSentence(1); });
}
void ConnectPillController::setRate(double rate) {
    whenLive([rate](ConnectRouter& r) { r.setActiveRate(rate); });
}
void ConnectPillController::stop() {
    whenLive([](ConnectRouter& r) { r.stopActive(); });
}
void ConnectPillController::setVoice(const QString& voiceId) {
    // Capturing by reference works because whenLive runs the function before it returns.
    whenLive([&voiceId](ConnectRouter& r) { r.setActiveVoice(voiceId); });
}

// With exactly one language the lookup is told so and the menu carries no language name. Otherwise
// the name of the language whose voice would change is added, so the reader can tell which one the
// choice affects.
std::optional<ConnectVoiceChoices> ConnectPillController::voiceChoices() {
    if (!ownLive()) return std::nullopt;
    const auto session = session_.lock();
    const std::optional<LanguagePref> language = session->voiceLanguage();
    if (!language) return std::nullopt;
    const size_t n = session->languages().size();
    const std::vector<VoiceOption> options = voiceOptions(*language, n == 1);
    if (options.empty()) return std::nullopt;
    ConnectVoiceChoices choices;
    for (PickerSection& s : ProviderRegistry::sections(options)) choices.sections.push_back({s.heading, std::move(s.voices)});
    choices.current = language->voice;
    if (n != 1) choices.language = ProviderRegistry::shortName(language->code);
    return choices;
}
