// Suite C's router groups on a connected client: the first decisions of a
// press, the readRequest exchange, the cascade and debug presses.
#include <unistd.h>

#include "connect-selfcheck/ConnectTestsCRig.h"
#include "selfcheck/ReleaseSkips.h"

namespace ConnectTestsC {
namespace {

using Outcome = PendingRequest::Outcome;

}  // namespace

// Every block builds its own Rig, so the clock, the fallback counter and the recorded requests
// start fresh. The checks read what one press leaves behind: requests sent to a connection,
// fallbacks counted, and router->press, which is null once the press has ended. No block advances
// the clock, so whatever is checked was decided during the press itself.
void routerBasics() {
    {
        Rig rig;
        // The connection carries this process's own pid and would match the window in front, so an
        // empty request list shows that the self test comes before the search for candidates.
        auto c1 = rig.conn(1, ::getpid());
        rig.press(front(::getpid(), QStringLiteral("com.example.notes"), std::nullopt, true));
        check("connect: router: self frontmost → fallback once, no readRequest",
              rig.fallbacks == 1 && Rig::requests(c1).isEmpty() && !rig.router->press);
    }
    {
        Rig rig;
        // No connection with id 1 exists here and there is no window to match it with, so the
        // playing session cannot be toggled and has to be stopped before the fallback starts.
        rig.sessions->owner = 1;
        rig.sessions->phase = SessionPhase::playing;
        rig.press(std::nullopt);
        check("connect: router: no frontmost → preempt + fallback", rig.sessions->preempts == 1 && rig.fallbacks == 1);
    }
    {
        Rig rig;
        auto c1 = rig.conn(1, 500);
        // Owner 1 is the id of c1, whose pid 500 is also the pid in front. That match is what
        // turns the press into a toggle.
        rig.sessions->owner = 1;
        rig.sessions->phase = SessionPhase::playing;
        rig.press(front(500));
        // The second press puts the phase back to playing, so the paused state in between must be
        // captured now.
        const bool first = rig.sessions->toggles == 1 && rig.sessions->phase == SessionPhase::paused;
        rig.press(front(500));
        check("connect: router: toggle when the owner resolves (playing → paused → playing), no readRequest",
              first && rig.sessions->toggles == 2 && rig.sessions->phase == SessionPhase::playing &&
                  Rig::requests(c1).isEmpty() && rig.fallbacks == 0 && rig.sessions->preempts == 0);
        // The toggle count carries on from the two presses above, hence 3 in the check.
        rig.sessions->phase = SessionPhase::loading;
        rig.press(front(500));
        check("connect: router: toggle while loading pauses",
              rig.sessions->phase == SessionPhase::paused && rig.sessions->toggles == 3);
    }
    {
        Rig rig;
        rig.conn(1, 500);
        auto c2 = rig.conn(2, 600);
        // The session belongs to connection 1 while the press lands on pid 600, which belongs to
        // connection 2. A paused session counts as active too: it is preempted once and not
        // toggled, and then connection 2 is asked.
        rig.sessions->owner = 1;
        rig.sessions->phase = SessionPhase::paused;
        rig.press(front(600));
        check("connect: router: another app's active session is preempted before routing",
              rig.sessions->preempts == 1 && rig.sessions->toggles == 0 && Rig::requests(c2).size() == 1);
    }
    {
        Rig rig;
        auto c1 = rig.conn(1, 500);
        rig.settings.routeHotkey = false;
        rig.press(front(500));
        check("connect: router: routeHotkey=false never asks", Rig::requests(c1).isEmpty() && rig.fallbacks == 1);
    }
    {
        Rig rig;
        // Connections 1, 3 and 4 each fail one condition: no hotkey target, consent still pending,
        // another pid. Their last numbers (9, 99, 99) are higher than the 1 of c2, and higher goes
        // first among candidates, so one of them would be asked instead if its condition were not
        // applied.
        auto c1 = rig.conn(1, 500, false, 9);
        auto c2 = rig.conn(2, 500, true, 1);
        auto c3 = rig.conn(3, 500, true, 99, ConnectConnection::Phase::consentPending(QStringLiteral("c1")));
        auto c4 = rig.conn(4, 700, true, 99);
        rig.press(front(500));
        check("connect: router: readRequest only to ready connections with hotkey-target that resolve",
              Rig::requests(c1).isEmpty() && Rig::requests(c3).isEmpty() && Rig::requests(c4).isEmpty() &&
                  Rig::requests(c2).size() == 1);
    }
    {
        Rig rig;
        rig.conn(1, 500, false);
        // Without a declaration there is nothing to wake, and without hotkey-target there is
        // nobody to ask, so both routes are closed and the fallback is what remains.
        rig.clock->decl.reset();
        rig.press(front(500, QStringLiteral("com.example.notes"), QStringLiteral("/Applications/Notes.app")));
        check("connect: router: connected without hotkey-target and no declaration → fallback",
              rig.fallbacks == 1 && rig.clock->opened.isEmpty());
    }
}

// Follows one request from the press to its single outcome, moving the clock by hand to stand just
// before or just after a limit. A read takes two calls in a fixed order: claimsRead ties it to the
// open request, then readOutcome records whether a session started. A request that is not claimed
// in time, is declined or loses its connection ends in the fallback.
void routerAsk() {
    {
        Rig rig;
        auto c1 = rig.conn(1, 500);
        rig.settings.prefer = QStringLiteral("document");
        rig.press(front(500));
        const auto all = Rig::requests(c1);
        // An empty message stands in when nothing was sent, so the check below fails instead of
        // reading from an empty list.
        const ConnectMessage m = all.isEmpty() ? ConnectMessage() : all.first();
        const QString id = m.string(QStringLiteral("requestId")).value_or(QString());
        // The id must be free of '=', '/' and '+' because the same kind of id also travels in the
        // query of a wake URL.
        check(
            "connect: router: readRequest fields (trigger hotkey, prefer from settings, answerMs 300, acceptedMs 1500)",
            m.string(QStringLiteral("trigger")) == QStringLiteral("hotkey") &&
                m.string(QStringLiteral("prefer")) == QStringLiteral("document") &&
                m.member(QStringLiteral("answerMs")) && *m.member(QStringLiteral("answerMs")) == JSONValue(300) &&
                m.member(QStringLiteral("acceptedMs")) && *m.member(QStringLiteral("acceptedMs")) == JSONValue(1500) &&
                id.size() == 22 && !id.contains('=') && !id.contains('/') && !id.contains('+'));
        rig.clock->advance(100);
        const bool first = rig.router->claimsRead(c1, id);
        // A second claim with the same id is refused, so one press cannot start two readings.
        const bool second = rig.router->claimsRead(c1, id);
        rig.router->readOutcome(id, QStringLiteral("S1"));
        // This goes far beyond both 300 and 1500 ms, so a timer still running after the claim
        // would show up as a fallback.
        rig.clock->advance(5000);
        check("connect: router: ask → read{requestId} → claimed, routed, no fallback, id dead",
              first && !second && rig.fallbacks == 0 && !rig.router->press &&
                  rig.last() == Outcome::routed(QStringLiteral("S1")));
    }
    {
        Rig rig;
        auto c1 = rig.conn(1, 500);
        rig.press(front(500));
        // Acceptance comes at 200 ms, inside the 300 ms for an answer. The read follows at 1200
        // ms, too late for the first limit but within the 1500 ms that acceptance grants.
        rig.clock->advance(200);
        rig.router->readAccepted(c1, rid(c1));
        rig.clock->advance(1000);
        const bool claimed = rig.router->claimsRead(c1, rid(c1));
        rig.router->readOutcome(rid(c1), QStringLiteral("S2"));
        check("connect: router: ask → readAccepted extends to acceptedMs → read in time",
              claimed && rig.fallbacks == 0);
    }
    {
        Rig rig;
        auto c1 = rig.conn(1, 500);
        rig.press(front(500));
        // The limit is tested from both sides: nothing at 299 ms, one fallback at 301 ms.
        rig.clock->advance(299);
        const int at299 = rig.fallbacks;
        rig.clock->advance(2);
        check("connect: router: no answer within answerMs → fallback",
              at299 == 0 && rig.fallbacks == 1 && rig.last() == Outcome::fellBack(QStringLiteral("answerTimeout")));
        check("connect: router: late read after answer timeout → claimsRead false",
              !rig.router->claimsRead(c1, rid(c1)));
    }
    {
        Rig rig;
        auto c1 = rig.conn(1, 500);
        rig.press(front(500));
        rig.clock->advance(50);
        rig.router->readAccepted(c1, rid(c1));
        // The accepted limit runs from the press, not from the acceptance: 50 + 1449 = 1499 ms is
        // still in time and 1501 ms is not. Counted from the acceptance it would end at 1550 ms,
        // and the check would find no fallback yet.
        rig.clock->advance(1449);
        const int at1499 = rig.fallbacks;
        rig.clock->advance(2);
        check("connect: router: ask → readAccepted → acceptedMs timeout → fallback",
              at1499 == 0 && rig.fallbacks == 1 && rig.last() == Outcome::fellBack(QStringLiteral("acceptedTimeout")));
        check("connect: router: later read{requestId} → claimsRead false", !rig.router->claimsRead(c1, rid(c1)));
        // The press has already ended, so both messages carry a dead id. Acting on either could
        // bring a second fallback.
        rig.router->readAccepted(c1, rid(c1));
        rig.router->readDeclined(c1, rid(c1), QStringLiteral("busy"), std::nullopt);
        check("connect: router: stale readAccepted/readDecline ignored", rig.fallbacks == 1);
    }
    {
        Rig rig;
        auto c1 = rig.conn(1, 500);
        auto c2 = rig.conn(2, 500);
        rig.press(front(500));
        // Both connections were added with the same values, so the test finds out which one was
        // asked instead of relying on the order between equals.
        const auto asked = Rig::requests(c1).isEmpty() ? c2 : c1;
        const auto other = asked == c1 ? c2 : c1;
        const bool foreign = rig.router->claimsRead(other, rid(asked));
        check("connect: router: read{requestId} from another connection → false",
              !foreign && rig.router->press != nullptr);
        // The connection is the right one this time, which leaves the id alone as the reason for
        // the refusal.
        check("connect: router: unknown requestId → false", !rig.router->claimsRead(asked, QStringLiteral("bogus")));
    }
    {
        Rig rig;
        auto c1 = rig.conn(1, 500);
        rig.press(front(500));
        rig.router->claimsRead(c1, rid(c1));
        // The claim succeeded but no session started. An empty session id turns the claimed
        // request into a fallback, so the press is not lost.
        rig.router->readOutcome(rid(c1), std::nullopt);
        check("connect: router: readOutcome(startedSessionId: nil) → fallback (readRejected)",
              rig.fallbacks == 1 && rig.last() == Outcome::fellBack(QStringLiteral("readRejected")));
    }
    {
        Rig rig;
        auto c1 = rig.conn(1, 500);
        rig.press(front(500));
        // A reason other than notFocused ends the press at once, without trying further
        // candidates. Advancing afterwards shows that the old timers do not add a second fallback.
        rig.router->readDeclined(c1, rid(c1), QStringLiteral("noContent"), QStringLiteral("Edit view"));
        rig.clock->advance(5000);
        check("connect: router: decline (not notFocused) → fallback once", rig.fallbacks == 1);
    }
    {
        Rig rig;
        auto c1 = rig.conn(1, 500);
        rig.press(front(500));
        rig.router->connectionClosed(c1);
        rig.clock->advance(5000);
        check("connect: router: connection closed mid-request → fallback once",
              rig.fallbacks == 1 && rig.last() == Outcome::fellBack(QStringLiteral("disconnected")));
    }
    {
        Rig rig;
        auto c1 = rig.conn(1, 500);
        rig.press(front(500));
        // Must be read before the second press, because afterwards rid(c1) returns the newer id.
        const QString first = rid(c1);
        rig.clock->advance(100);
        rig.press(front(500));
        const QString second = rid(c1);
        const bool claimed = rig.router->claimsRead(c1, first);
        rig.clock->advance(5000);
        // The superseded press gets its own history entry but does not run the fallback: two
        // entries, one fallback. The second press was made at 100 ms, so its answer limit ends at
        // 400 ms.
        const std::vector<Outcome> expected{Outcome::fellBack(QStringLiteral("superseded")),
                                            Outcome::fellBack(QStringLiteral("answerTimeout"))};
        check("connect: router: newer press supersedes the older: exactly one fallback overall",
              first != second && !claimed && rig.fallbacks == 1 && rig.router->history == expected);
    }
    {
        Rig rig;
        auto c1 = rig.conn(1, 500);
        rig.press(front(500));
        rig.router->claimsRead(c1, rid(c1));
        // After the claim a closing connection no longer causes a fallback. The request stays open
        // until readOutcome reports, and that report is its only history entry.
        rig.router->connectionClosed(c1);
        rig.router->readOutcome(rid(c1), QStringLiteral("S9"));
        rig.clock->advance(5000);
        check("connect: router: exactly one outcome — no fallback after a claimed read",
              rig.fallbacks == 0 && rig.router->history == std::vector<Outcome>{Outcome::routed(QStringLiteral("S9"))});
    }
}

// All connections here share the pid in front, so each is a candidate. A notFocused decline moves
// the same press on to the next candidate; the fallback waits until the candidates or the time run
// out.
void routerCascade() {
    {
        Rig rig;
        // With 10, 50 and 10 the order is c2 first, then the tie between c1 and c4, which the
        // higher connection id wins: 2, 4, 1.
        auto c1 = rig.conn(1, 500, true, 10);
        auto c2 = rig.conn(2, 500, true, 50);
        auto c4 = rig.conn(4, 500, true, 10);
        rig.press(front(500));
        check("connect: router: candidate order — most recent inbound first",
              Rig::requests(c2).size() == 1 && Rig::requests(c1).isEmpty() && Rig::requests(c4).isEmpty());
        // Kept for comparison: each ask needs its own id, so that a late answer from c2 cannot be
        // taken for one from c4.
        const QString r2 = rid(c2);
        rig.clock->advance(20);
        rig.router->readDeclined(c2, r2, QStringLiteral("notFocused"), std::nullopt);
        const auto r4 = Rig::lastRid(c4);
        check("connect: router: notFocused cascades to the next (newest on a tie) with a fresh requestId",
              Rig::requests(c4).size() == 1 && Rig::requests(c1).isEmpty() && r4 && !r4->isEmpty() && *r4 != r2);
        rig.clock->advance(20);
        rig.router->readDeclined(c4, r4.value_or(QString()), QStringLiteral("notFocused"), std::nullopt);
        check("connect: router: cascade continues", Rig::requests(c1).size() == 1);
        rig.router->readDeclined(c1, rid(c1), QStringLiteral("notFocused"), std::nullopt);
        rig.clock->advance(5000);
        check("connect: router: cascade exhausted → one fallback", rig.fallbacks == 1);
    }
    {
        Rig rig;
        auto c1 = rig.conn(1, 500, true, 50);
        auto c2 = rig.conn(2, 500, true, 30);
        auto c3 = rig.conn(3, 500, true, 10);
        rig.press(front(500));
        // c1 declines at 200 ms and c2 is asked. The decline of c2 comes 1400 ms later, at 1600 ms
        // after the press. That is over 1500 ms even though c2 itself was asked less than 1500 ms
        // ago, so c3 is not asked.
        rig.clock->advance(200);
        rig.router->readDeclined(c1, rid(c1), QStringLiteral("notFocused"), std::nullopt);
        const QString r = rid(c2);
        rig.router->readAccepted(c2, r);
        rig.clock->advance(1400);
        rig.router->readDeclined(c2, r, QStringLiteral("notFocused"), std::nullopt);
        check(
            "connect: router: notFocused past the cascade budget (acceptedMs since the press) → fallback, no further "
            "ask",
            !r.isEmpty() && Rig::requests(c3).isEmpty() && rig.fallbacks == 1);
    }
}

// Compares the two ways a debug press can end when its one candidate declines. With a callback the
// reason goes to the caller and no panel opens; with an empty callback the press goes on to
// debugFallback.
void routerDebugNoFallback() {
    if (UnitTests::skippedInRelease(QStringLiteral("connect: router: debug presses"))) return;
    Rig rig;
    int panel = 0;
    // A counter takes the place of the panel, so the check can tell a reported reason from an
    // opened panel.
    rig.router->debugFallback = [&panel] { ++panel; };
    auto c1 = rig.conn(1, 500, true, 0, ConnectConnection::Phase::ready(), true);
    QStringList reasons;
    const Frontmost safari = front(500, HotkeyRouter::safariBundleId());
    rig.router->debugPress(safari, [&reasons](const QString& reason) { reasons << reason; });
    // The only candidate says notFocused, so the cascade has nowhere to go. The callback receives
    // the general reason "declined", not the client's own words.
    rig.router->readDeclined(c1, rid(c1), QStringLiteral("notFocused"), QStringLiteral("hidden"));
    check("connect: router: a no-fallback debug press that is declined reports the reason and opens no panel",
          reasons == QStringList{QStringLiteral("declined")} && panel == 0, [&] {
              QStringList quoted;
              for (const QString& r : reasons) quoted << "\"" + r + "\"";
              return "[" + quoted.join(", ") + "] panel=" + QString::number(panel);
          });
    // The list still holding one reason after this press shows that the earlier callback was not
    // kept for it.
    rig.router->debugPress(safari, {});
    rig.router->readDeclined(c1, rid(c1), QStringLiteral("notFocused"), QStringLiteral("hidden"));
    check("connect: router: a plain debug press still falls back to the panel", panel == 1 && reasons.size() == 1);
}

}  // namespace ConnectTestsC
