// When the pill shows, follows and hides the sessions of a private router.
#include <QStringList>

#include "connect-selfcheck/ConnectTestsPillRig.h"
#include "connect-sessions/ConnectRouter.h"
#include "connect-sessions/ConnectSessionController.h"

namespace ConnectTestsPill {

// The checks run in sequence on one rig, and each starts from the state the one before it left, so
// their order matters. Timers run only at fire(), which lets a check look at the time between a
// session's end and the hide.
void visibility() {
    Rig r;
    const auto alpha = ConnectTestsB::conn(1, QStringLiteral("Alpha"));
    r.b.send(alpha, read("v1", threeSentences()));
    check("connect pill: shown when a session starts, in loading",
          r.display->shown.size() == 1 && r.display->shown[0].phase == SessionPhase::loading && r.pill->isShown(), [&] {
              QStringList phases;
              for (const auto& m : r.display->shown) phases << toString(m.phase);
              return "[" + phases.join(", ") + "]";
          });
    check("connect pill: the client's name is the pill's label", r.pill->model() && r.pill->model()->appName == "Alpha");
    // What follows takes the newest playback with back(), which needs a non-empty list, so a
    // missing playback is recorded as a failed check and the rest is skipped.
    if (r.b.playbacks().empty()) {
        check("connect pill: a playback was made", false);
        return;
    }
    auto playback = r.b.playbacks().back();
    playback->play(playback->sentences().front()->range());
    check("connect pill: tracks playing", r.pill->model() && r.pill->model()->phase == SessionPhase::playing);
    r.b.router->activeSession->pause();
    check("connect pill: tracks paused", r.pill->model() && r.pill->model()->phase == SessionPhase::paused);
    r.b.router->activeSession->end(QStringLiteral("finished"), std::nullopt);
    // The single pending entry proves that ending scheduled the hide and nothing else.
    check("connect pill: ended: still shown until the delay runs",
          r.display->visible && r.pill->model()->phase == SessionPhase::ended && r.timers->pending.size() == 1 &&
              r.timers->pending[0].delay == ConnectPillController::hideDelay);
    r.timers->fire();
    check("connect pill: hidden after the delay", !r.display->visible && r.display->hides == 1 && !r.pill->isShown());

    r.b.send(alpha, read("v2", "Hello there."));
    // Beta starts while Alpha's read is still running. Firing afterwards runs whatever hide
    // Alpha's ending may have scheduled, and that must not take the pill from Beta.
    r.b.send(ConnectTestsB::conn(2, QStringLiteral("Beta")), read("v3", "Taking over."));
    r.timers->fire();
    check("connect pill: a preempting session keeps the pill, now for the new client",
          r.display->visible && r.pill->model()->appName == "Beta" && r.pill->model()->phase == SessionPhase::loading);

    // The count is kept because visibility alone would miss a pill that was shown and hidden again
    // in between.
    const size_t shownBefore = r.display->shown.size();
    r.b.host->panelReading = true;
    r.b.router->preemptByQuorline();
    r.timers->fire();
    check("connect pill: a panel read ends the session and the pill goes", !r.display->visible);
    check("connect pill: nothing shows for the panel's own read",
          r.display->shown.size() == shownBefore && !r.pill->isShown());

    r.b.host->panelReading = false;
    const auto third = ConnectTestsB::conn(3);
    r.b.send(third, read("v4", "Bye."));
    // Taken before the disconnect, so the check cannot pass on a pill that never appeared.
    const bool shownAgain = r.display->visible;
    r.b.router->connectionWillClose(third);
    r.timers->fire();
    check("connect pill: owner disconnect hides the pill", shownAgain && !r.display->visible);

    // A new rig, because the check asks that its display was never shown at all.
    Rig quiet;
    quiet.enabled->on = false;
    quiet.b.send(ConnectTestsB::conn(4), read("o1", "Quiet please."));
    check("connect pill: setting off → never shown", quiet.display->shown.empty() && !quiet.pill->isShown());
    quiet.enabled->on = true;
    quiet.pill->settingsChanged();
    check("connect pill: setting on mid-session → shown", quiet.display->visible && quiet.display->shown.size() == 1);
    quiet.enabled->on = false;
    // No timer is fired before the next check, so this hide has to happen without the delay.
    quiet.pill->settingsChanged();
    check("connect pill: setting off mid-session → hidden at once", !quiet.display->visible && !quiet.pill->isShown());
    quiet.b.router->activeSession->end(QStringLiteral("finished"), std::nullopt);
    quiet.timers->fire();
    // The one show counted here is the earlier one from switching the setting on.
    check("connect pill: ending while off shows nothing", quiet.display->shown.size() == 1 && !quiet.display->visible);
}

}  // namespace ConnectTestsPill
