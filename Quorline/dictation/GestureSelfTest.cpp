/*
 * Checks the voice key's state machine against a table of scripted gestures, then checks the
 * history's loop window at four ages. Each gesture lists the events fed in, the actions expected
 * back in order and the state the machine must end in. Timers appear as plain events, so no case
 * waits for real time, and the returned actions are compared but not carried out. Longer gestures
 * are built by joining shorter ones, so a change to a shared sequence reaches each case built from
 * it. Results go line by line to the caller's print function, and the return value sums them up.
 */
#include "dictation/GestureSelfTest.h"

#include <QDateTime>
#include <QStringList>

#include "dictation/HistoryStore.h"

namespace GestureSelfTest {

namespace {
using E = VoiceKeyEvent;
using A = VoiceKeyAction;
using S = VoiceKeyState;
using Actions = std::vector<A>;

// Takes the left list by value, so appending changes a copy and the named sequences can be reused
// as prefixes.
Actions operator+(Actions a, const Actions& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Plays the same events back to back: repeated(tap, 3) gives six events, press and release in
// turn. A count of zero or less gives an empty list.
std::vector<E> repeated(const std::vector<E>& events, int times) {
    std::vector<E> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), events.begin(), events.end());
    return out;
}

std::vector<E> operator+(std::vector<E> a, const std::vector<E>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

QString joined(const Actions& actions) {
    QStringList names;
    for (A a : actions) names << rawValue(a);
    return names.join(QStringLiteral(", "));
}
}  // namespace

// The table is built on the first call and kept for the life of the process, so the returned
// reference stays valid.
const std::vector<GestureCase>& cases() {
    static const std::vector<GestureCase> all = [] {
        const std::vector<E> tap = {E::press, E::release};
        // The first two actions answer the press, the other three the release: a tap too short for
        // a take drops its buffer and opens the window in which a second tap counts.
        const Actions tapShared = {A::beginBuffering, A::armHoldTimer, A::cancelTimers, A::discardBuffer,
                                   A::armTapWindow};
        // The second tap adds no buffering, because it asks for a reading. It opens the window
        // again, which is what lets a third tap be recognised.
        const Actions doubleTap = tapShared + Actions{A::cancelTimers, A::toggleRead, A::armTapWindow};
        // The third press buffers again, since it may turn into a held take; only its release
        // settles it as a redo. No window is armed afterwards, so the next tap begins from idle.
        const Actions tripleTap = doubleTap + Actions{A::cancelTimers, A::beginBuffering, A::armHoldTimer,
                                                      A::cancelTimers, A::discardBuffer,  A::redoNextLanguage};
        // The fourth tap adds the plain first-tap sequence, with no cancelTimers in front, because
        // no window is pending after the redo.
        const Actions fourTaps = tripleTap + tapShared;
        // Toggle cases expect this same list, but there the first release yields nothing and the
        // next press gives endTakeAndInsert.
        const Actions hold = {A::beginBuffering, A::armHoldTimer, A::commitTake, A::endTakeAndInsert};
        // With separate shortcuts the take is committed at the press, before the hold timer is
        // armed, so a short tap has to discard a take and not just a buffer.
        const Actions tapSeparate = {A::beginBuffering, A::commitTake,  A::armHoldTimer,
                                     A::cancelTimers,   A::discardTake, A::armTapWindow};
        const Actions twoTapsSeparate =
            tapSeparate + Actions{A::cancelTimers, A::beginBuffering, A::commitTake,  A::armHoldTimer,
                                  A::cancelTimers, A::discardTake,    A::armTapWindow};
        // The first flag of a case is separate shortcuts, the second toggle mode. Events that must
        // be ignored show up as an expected list that doesn't grow, as with the stale hold timer,
        // which adds nothing to tapShared.
        return std::vector<GestureCase>{
            {"hold to dictate", false, false, {E::press, E::holdElapsed, E::release}, hold, S::idle},
            {"single tap does nothing", false, false, tap + std::vector<E>{E::tapWindowElapsed}, tapShared, S::idle},
            {"double tap reads", false, false, repeated(tap, 2), doubleTap, S::tapWindow},
            {"toggle take survives the release, next press ends it",
             false,
             true,
             {E::press, E::holdElapsed, E::release, E::press, E::release},
             hold,
             S::idle},
            {"press during a toggle take never reads",
             false,
             true,
             {E::press, E::holdElapsed, E::release, E::press},
             hold,
             S::consumingRelease},
            {"escape cancels a held take",
             false,
             false,
             {E::press, E::holdElapsed, E::escape, E::release},
             {A::beginBuffering, A::armHoldTimer, A::commitTake, A::cancelTake},
             S::idle},
            {"escape cancels a toggle take with no key held",
             false,
             true,
             {E::press, E::holdElapsed, E::release, E::escape},
             {A::beginBuffering, A::armHoldTimer, A::commitTake, A::cancelTake},
             S::idle},
            {"escape before the hold commits discards the buffer",
             false,
             false,
             {E::press, E::escape, E::release},
             {A::beginBuffering, A::armHoldTimer, A::cancelTimers, A::discardBuffer},
             S::idle},
            {"stale hold timer after a tap is ignored", false, false,
             tap + std::vector<E>{E::holdElapsed, E::tapWindowElapsed}, tapShared, S::idle},
            {"release with nothing running is ignored", false, false, {E::release}, {}, S::idle},
            {"a third press after the window elapsed starts a fresh gesture", false, false,
             repeated(tap, 2) + std::vector<E>{E::tapWindowElapsed, E::press, E::holdElapsed, E::release},
             doubleTap + hold, S::idle},
            {"triple tap redoes", false, false, repeated(tap, 3), tripleTap, S::idle},
            {"double tap then nothing: no redo", false, false, repeated(tap, 2) + std::vector<E>{E::tapWindowElapsed},
             doubleTap, S::idle},
            {"a held third press is a take, not a redo", false, false,
             repeated(tap, 2) + std::vector<E>{E::press, E::holdElapsed, E::release},
             doubleTap +
                 Actions{A::cancelTimers, A::beginBuffering, A::armHoldTimer, A::commitTake, A::endTakeAndInsert},
             S::idle},
            {"escape in the redo window cancels it", false, false, repeated(tap, 2) + std::vector<E>{E::escape} + tap,
             doubleTap + Actions{A::cancelTimers} + tapShared, S::tapWindow},
            {"a fourth tap after a redo starts fresh", false, false, repeated(tap, 4), fourTaps, S::tapWindow},
            {"toggle mode: triple tap redoes, a held third press starts a toggle take", false, true,
             repeated(tap, 4) + std::vector<E>{E::press, E::release, E::press, E::holdElapsed, E::release},
             fourTaps + Actions{A::cancelTimers, A::toggleRead, A::armTapWindow, A::cancelTimers, A::beginBuffering,
                                A::armHoldTimer, A::commitTake},
             S::takeToggle},
            {"separate: hold dictates, the take starting at the press",
             true,
             false,
             {E::press, E::holdElapsed, E::release},
             {A::beginBuffering, A::commitTake, A::armHoldTimer, A::endTakeAndInsert},
             S::idle},
            {"separate: a tap discards its take", true, false, tap + std::vector<E>{E::tapWindowElapsed}, tapSeparate,
             S::idle},
            {"separate: a double tap never reads", true, false, repeated(tap, 2) + std::vector<E>{E::tapWindowElapsed},
             twoTapsSeparate, S::idle},
            {"separate: triple tap redoes on the third release", true, false, repeated(tap, 3),
             twoTapsSeparate + Actions{A::cancelTimers, A::beginBuffering, A::commitTake, A::armHoldTimer,
                                       A::cancelTimers, A::discardTake, A::redoNextLanguage},
             S::idle},
            {"separate: tap, tap, hold dictates", true, false,
             repeated(tap, 2) + std::vector<E>{E::press, E::holdElapsed, E::release},
             twoTapsSeparate +
                 Actions{A::cancelTimers, A::beginBuffering, A::commitTake, A::armHoldTimer, A::endTakeAndInsert},
             S::idle},
            {"separate: escape cancels the take, before or after the hold threshold",
             true,
             false,
             {E::press, E::escape, E::release, E::press, E::holdElapsed, E::escape, E::release},
             {A::beginBuffering, A::commitTake, A::armHoldTimer, A::cancelTimers, A::cancelTake, A::beginBuffering,
              A::commitTake, A::armHoldTimer, A::cancelTake},
             S::idle},
        };
    }();
    return all;
}

int run(const std::vector<GestureCase>& cases, const std::function<void(const QString&)>& print) {
    int failed = 0;
    for (const GestureCase& c : cases) {
        // A new machine for each case keeps one gesture's state out of the next; both modes are
        // set before the first event is fed.
        VoiceKeyMachine machine;
        machine.separateShortcuts = c.separate;
        machine.toggleMode = c.toggle;
        Actions got;
        for (E e : c.events) got = got + machine.handle(e);
        // The match is exact: an extra, missing or reordered action fails the case, even when the
        // end state is right.
        const bool actionsMatch = got == c.expected;
        const bool stateMatches = machine.state == c.endState;
        if (actionsMatch && stateMatches) {
            print(QStringLiteral("  ok   ") + c.name);
            continue;
        }
        // Counted once per case, though both the action lists and the end state may be reported
        // below.
        ++failed;
        print(QStringLiteral("  FAIL ") + c.name);
        if (!actionsMatch) {
            print(QStringLiteral("       expected: ") + joined(c.expected));
            print(QStringLiteral("       got:      ") + joined(got));
        }
        if (!stateMatches)
            print(QStringLiteral("       end state expected ") + rawValue(c.endState) + QStringLiteral(", got ") +
                  rawValue(machine.state));
    }

    // Read once and used for both arguments of each check, so the offsets are exact however long
    // the run takes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Moment {
        const char* label;
        int offsetSeconds;
        bool inside;
    };
    // Negative offsets lie in the past. The 4 and 6 second entries bracket the window's limit, and
    // the one 30 seconds ahead requires a future insertion time to be refused.
    const Moment moments[] = {{"just inserted", 0, true},
                              {"4s ago \u2014 still the loop", -4, true},
                              {"6s ago \u2014 you have moved on", -6, false},
                              {"clock went backwards", 30, false}};
    for (const Moment& m : moments) {
        const bool got = HistoryStore::isWithinLoopWindow(now.addSecs(m.offsetSeconds), now);
        const QString label = QString::fromUtf8(m.label);
        if (got == m.inside) {
            print(QStringLiteral("  ok   loop window: ") + label);
        } else {
            ++failed;
            print(QStringLiteral("  FAIL loop window: ") + label + QStringLiteral(" \u2014 expected ") +
                  (m.inside ? "true" : "false") + QStringLiteral(", got ") + (got ? "true" : "false"));
        }
    }

    // The 4 stands for the entries of moments and must change with them. With the 23 gestures from
    // cases() the total is 27.
    const int total = static_cast<int>(cases.size()) + 4;
    print(QString());
    if (failed == 0) print(QStringLiteral("%1 cases pass").arg(total));
    else print(QStringLiteral("%1 of %2 cases FAILED").arg(failed).arg(total));
    // Tells only whether anything failed, not how many did, which suits a process exit status.
    return failed == 0 ? 0 : 1;
}

}  // namespace GestureSelfTest
