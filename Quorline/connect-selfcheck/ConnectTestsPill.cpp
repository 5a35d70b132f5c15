// The controls-pill suite: its model, when it shows, follows and hides a
// client's reading, what its controls do to the live session, that it never
// reaches the wire, and where it goes on screen.
#include "connect-selfcheck/ConnectTestsPillRig.h"
#include "connect-sessions/ConnectRouter.h"
#include "connect/ConnectConnection.h"
#include "selfcheck/UnitTests.h"

namespace ConnectTestsPill {

// Nothing waits in real time: the delay is only recorded, and the body runs when a test calls
// fire(). The returned box doubles as the token that cancel() matches by pointer.
ConnectPillController::TimerToken Timers::schedule(double delay, std::function<void()> body) {
    auto box = std::make_shared<Box>();
    pending.push_back({delay, std::move(body), box});
    return box;
}

// Cancelling only marks the box, so the entry stays in pending until fire() drops it unrun. An
// unknown token changes nothing.
void Timers::cancel(const ConnectPillController::TimerToken& token) {
    for (Entry& e : pending)
        if (e.box == token) e.box->cancelled = true;
}

void Timers::fire() {
    std::vector<Entry> taken;
    // The list is swapped out first, so a body that schedules again appends to the emptied
    // pending. The loop's iterators stay valid and the new timer waits for the next fire().
    taken.swap(pending);
    for (Entry& e : taken)
        if (!e.box->cancelled) e.body();
}

Rig::Rig()
    : pill(std::make_shared<ConnectPillController>()),
      display(std::make_shared<FakeDisplay>()),
      timers(std::make_shared<Timers>()),
      enabled(std::make_shared<Flag>()) {
    // The hooks capture shared pointers rather than the rig, so they stay valid even if the
    // controller outlives it.
    auto flag = enabled;
    auto shownOn = display;
    auto clock = timers;
    pill->isEnabled = [flag] { return flag->on; };
    pill->makeDisplay = [shownOn]() -> std::shared_ptr<ConnectPillDisplay> { return shownOn; };
    pill->schedule = [clock](double delay, std::function<void()> body) { return clock->schedule(delay, std::move(body)); };
    pill->cancel = [clock](const ConnectPillController::TimerToken& token) { clock->cancel(token); };
    // Attached last, once every hook above is set.
    pill->attach(b.router);
}

void check(const QString& name, bool condition, const std::function<QString()>& detail) {
    UnitTests::check(name, condition, detail);
}

ConnectMessage read(const QString& sessionId, const QString& text) {
    return ConnectMessage({{"type", "read"}, {"sessionId", sessionId}, {"text", text}});
}

// The from index is usually a count() taken just before an action, which leaves only the messages
// that action caused.
QStringList types(const std::shared_ptr<ConnectConnection>& connection, qsizetype from) {
    return ConnectTestsB::types(ConnectTestsB::sent(connection, from));
}

qsizetype count(const std::shared_ptr<ConnectConnection>& connection) {
    return ConnectTestsB::sent(connection, 0).size();
}

const QString& threeSentences() {
    static const QString text = QStringLiteral("One is first. Two is next. Three is last.");
    return text;
}

}  // namespace ConnectTestsPill

QL_CHECK_GROUP_NAMED(connectTestsPill, "ConnectTestsPill.run") {
    using namespace ConnectTestsPill;
    for (void (*group)() : {model, visibility, actions, voice, noControlsFlag, panel, placement, look}) group();
}
