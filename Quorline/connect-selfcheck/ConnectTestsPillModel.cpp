// The pill's model in each phase and its placement rules.
#include <QStringList>

#include "connect-selfcheck/ConnectTestsPillRig.h"
#include "connect-sessions/ConnectPillPlacement.h"
#include "core/Constants.h"
#include "core/L10n.h"

namespace ConnectTestsPill {

namespace {
// Sentence is an index from 0 and count is the total, so 2 of 3 means the last sentence. Progress
// is 0 and the optional fields stay empty.
ConnectPillModel pill(SessionPhase phase, int sentence, int count, double rate = 1.0) {
    return {phase, rate, sentence, count, 0, QStringLiteral("Test"), std::nullopt, std::nullopt, std::nullopt};
}
QString point(QPointF p) { return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y()); }
}  // namespace

void model() {
    // Loading already offers pause and skipping, although no sentence is playing yet.
    const auto loading = pill(SessionPhase::loading, 0, 3);
    check("connect pill: loading: spinner, pause glyph, controls on",
          loading.showsSpinner() && loading.playSymbol() == "pause.fill" && loading.playEnabled() &&
              loading.canPrevious() && loading.canNext() && loading.canStop());
    const auto playing = pill(SessionPhase::playing, 0, 3);
    check("connect pill: playing: pause glyph, no spinner",
          !playing.showsSpinner() && playing.playSymbol() == "pause.fill" && playing.playEnabled() &&
              playing.playLabel() == L(QStringLiteral("Pause")));
    const auto paused = pill(SessionPhase::paused, 0, 3);
    check("connect pill: paused: play glyph", !paused.showsSpinner() && paused.playSymbol() == "play.fill" &&
                                                  paused.playLabel() == L(QStringLiteral("Play")));
    const auto ended = pill(SessionPhase::ended, 0, 3);
    check("connect pill: ended: every control off", !ended.showsSpinner() && !ended.playEnabled() &&
                                                        !ended.canPrevious() && !ended.canNext() && !ended.canStop() &&
                                                        !ended.canChangeVoice());
    const auto last = pill(SessionPhase::playing, 2, 3);
    check("connect pill: next off on the last sentence, previous still on", !last.canNext() && last.canPrevious());
    check("connect pill: previous on at the first sentence (it restarts it)", playing.canPrevious());
    bool noneToSkip = true;
    // Ended is left out because the check above already has all its controls off.
    for (SessionPhase phase : {SessionPhase::loading, SessionPhase::playing, SessionPhase::paused}) {
        const auto empty = pill(phase, 0, 0);
        noneToSkip = noneToSkip && !empty.canPrevious() && !empty.canNext();
    }
    check("connect pill: nothing to skip with no sentences yet", noneToSkip);
    const auto quick = pill(SessionPhase::playing, 0, 3, 1.25);
    // 1.254 must read as 1.25x, so titles are rounded to two decimals.
    const auto rounded = pill(SessionPhase::playing, 0, 3, 1.254);
    check("connect pill: rate title",
          playing.rateTitle() == speedTitle(1.0) && playing.rateTitle() == "1x" && quick.rateTitle() == "1.25x" &&
              rounded.rateTitle() == "1.25x",
          [&] { return quick.rateTitle() + " " + rounded.rateTitle(); });
    const auto& steps = ConnectPillModel::rateSteps();
    size_t inside = 0;
    // Counts the app's speeds that lie inside the session limits. The pill's list must have that
    // same length, so dropping an allowed speed fails just as adding one outside the limits does.
    for (double s : kSpeeds()) inside += ConnectLimits::rateRange.contains(s) ? 1 : 0;
    bool within = !steps.empty() && steps.size() == inside;
    bool hasOne = false;
    for (double s : steps) {
        within = within && ConnectLimits::rateRange.contains(s);
        // Comparing exactly is fine here because 1.0 has an exact binary form.
        hasOne = hasOne || s == 1.0;
    }
    check("connect pill: rate steps stay within limits.rate", within && hasOne);
}

void placement() {
    using namespace ConnectPillPlacement;
    // Here y grows upwards: the frame's bottom is at 80, its top at 880, and x runs from 0 to
    // 1440.
    const QRectF visible(0, 80, 1440, 800);
    const QSizeF size(200, 36);
    const QPointF origin = defaultOrigin(size, visible);
    // Centred, x is (1440 - 200) / 2 = 620.
    check("connect pill: default: bottom-centre, just above the visible frame's bottom",
          origin == QPointF(620, 80 + bottomMargin), [&] { return point(origin); });
    // An odd width would centre at (1440 - 201) / 2 = 619.5, so this case needs the rounding.
    const QPointF odd = defaultOrigin(QSizeF(201, 36), visible);
    check("connect pill: default: rounded to whole points", odd.x() == std::round(odd.x()), [&] { return point(odd); });
    // Both axes are out of range: x falls back from 1400 to 1440 - 200 = 1240, and y rises from
    // -50 to the bottom at 80.
    const QPointF clamped = clamp(QRectF(QPointF(1400, -50), size), visible);
    check("connect pill: clamped back inside the visible frame", clamped == QPointF(1240, 80),
          [&] { return point(clamped); });
    const QPointF kept = clamp(QRectF(QPointF(300, 300), size), visible);
    check("connect pill: a position inside is kept", kept == QPointF(300, 300), [&] { return point(kept); });
    // At 1500 wide the frame cannot fit both edges, and the right one wins: x is 1440 - 1500 =
    // -60. On the other axis 900 comes down to 880 - 36 = 844.
    const QPointF wide = clamp(QRectF(QPointF(-10, 900), QSizeF(1500, 36)), visible);
    check("connect pill: a frame wider than the screen keeps its right edge inside", wide == QPointF(-60, 844),
          [&] { return point(wide); });
}

}  // namespace ConnectTestsPill
