// The listening halo and its working indicator: the waveform's shape, when
// the listening breath runs, each indicator style (shown only while working,
// only its own layer, static under Reduce Motion, gone on hide), the sweep's
// one speed, the chip above a Dock; and the Settings controls that choose it,
// with the stored setting surviving a save and load. No halo is ever shown on
// screen and nothing is written.
#include <QToolButton>
#include <cmath>
#include <memory>

#include "core/L10n.h"
#include "core/Prefs.h"
#include "platform/queues/RunLoop.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "shell/HaloWindow.h"
#include "shell/app/SettingsServices.h"
#include "widgets/SegmentedControl.h"
#include "widgets/SettingsSwitch.h"
#include "windows/settings/SampleHistory.h"
#include "windows/settings/SettingsWindow.h"

namespace {

using UnitTests::check;

constexpr double kPi = 3.14159265358979323846;

// A rectangle given with its origin at the bottom left of `screen`, in the
// window system's top-down form.
QRectF fromBottomLeft(const QRectF& r, const QRectF& screen) {
    // Example: a visible area of 912 points starting 70 above the bottom of a 982 point screen
    // gets y = 982 - 70 - 912 = 0. It touches the top and leaves the 70 points at the bottom free.
    return {r.x(), screen.bottom() - r.y() - r.height(), r.width(), r.height()};
}

// Both animations, both layers and the state flag are looked at, since a layer can still be fading
// out after the flag has gone down.
bool showsNothing(const HaloWindow& w) {
    return !w.sweepAnimation() && !w.spinAnimation() && !w.isBandShown() && !w.isChipShown() &&
           !w.isWorkingIndicatorOn();
}

// The other style's layer must be absent too. Whatever is not sweep is judged as the spinner, so
// callers must not pass off.
bool on(const HaloWindow& w, HaloWorkingStyle style) {
    if (style == HaloWorkingStyle::sweep) return w.sweepAnimation() && w.isBandShown() && !w.isChipShown();
    return w.spinAnimation() && w.isChipShown() && !w.isBandShown();
}

// Waits up to 2 seconds for the fade-out and then looks once more, so a timeout comes back as
// false and fails the check.
bool settled(const HaloWindow& w) {
    RunLoop::spinUntil([&] { return showsNothing(w); }, 2.0, 0.02);
    return showsNothing(w);
}

// Builds a halo laid out for a given width without showing it. The overrides go in before
// prepareForTesting, so the layout and the first state already follow them and not the machine's
// own Reduce Motion setting.
std::unique_ptr<HaloWindow> halo(double width, std::optional<bool> reduceMotion,
                                 HaloWorkingStyle style = HaloWorkingStyle::spinner, bool fadesAtOnce = false) {
    auto w = std::make_unique<HaloWindow>();
    w->reduceMotionOverride = reduceMotion;
    w->workingStyle = style;
    w->fadesWithoutAnimation = fadesAtOnce;
    w->prepareForTesting(width);
    return w;
}

// isVisibleTo asks whether a widget would be visible if root were shown. That makes it work on a
// window that is not on screen, and leaves out the controls of pages that are not selected.
template <typename T>
std::vector<T*> shown(QWidget* root) {
    std::vector<T*> out;
    for (T* w : root->findChildren<T*>())
        if (w->isVisibleTo(root)) out.push_back(w);
    return out;
}

// Three widths, 32 phases and three levels give 288 curves. The phase runs from 0 to 6.2, just
// short of a full turn of 2π.
void waveform() {
    for (double width : {600.0, 1512.0, 3840.0})
        for (int step = 0; step < 32; ++step)
            for (double level : {0.0, 0.25, 1.0}) {
                const std::vector<QPointF> points = HaloWindow::wavePoints(width, level, step * 0.2);
                check("waveform fades at both screen edges",
                      !points.empty() && std::abs(points.front().y()) < 0.001 && std::abs(points.back().y()) < 0.001);
                bool headroom = true;
                // The crest is enlarged by 1.16 before it is compared, so the curve needs room for
                // that much growth and must still end 15 points below the window's top edge.
                for (const QPointF& p : points)
                    if (p.y() < 0 || p.y() * 1.16 >= HaloWindow::height - 15) {
                        headroom = false;
                        break;
                    }
                check("waveform leaves transparent headroom at every amplitude", headroom);
            }
    check("the waveform contour moves over time",
          HaloWindow::wavePoints(1512, 0.8, 0) != HaloWindow::wavePoints(1512, 0.8, 1));
}

void breath() {
    auto a = halo(1512, false);
    a->setAmplitude(0);
    // The crest at silence is the baseline for the speech check below, so it has to be read before
    // the amplitude rises.
    const double quiet = a->waveCrest();
    check("silent recording still breathes", a->isWaveAnimating());
    a->setAmplitude(0.8f);
    check("speech raises the waveform crests", a->waveCrest() > quiet);
    a->setWorking();
    check("processing stops the listening breath", !a->isWaveAnimating());
    // Goes back to listening so the breath runs again; otherwise the next check would pass just
    // because it had already been stopped.
    a->setAmplitude(0);
    a->setSteady(0.6);
    check("reading stops the listening breath", !a->isWaveAnimating());
    a->setAmplitude(0);
    a->hide();
    check("hiding stops the listening breath", !a->isWaveAnimating());

    // Under Reduce Motion the crest must be exactly the same at level 0 and at level 1: the wave
    // neither breathes nor follows the voice.
    auto b = halo(1512, true);
    b->setAmplitude(0);
    const double still = b->waveCrest();
    b->setAmplitude(1);
    check("Reduce Motion keeps recording geometry steady", !b->isWaveAnimating() && b->waveCrest() == still);
    b->hide();
}

// Takes one halo per style through listening, working, hiding and reading, then a second one under
// Reduce Motion. With fadesAtOnce the fade-outs end without an animation.
void indicators(bool fadesAtOnce) {
    for (HaloWorkingStyle style : HaloWorkingStyles::allCases) {
        // Off has no layer to look for; offAndStored covers it.
        if (style == HaloWorkingStyle::off) continue;
        const QString raw = HaloWorkingStyles::rawValue(style);
        auto name = [&](const char* suffix) { return raw + QString::fromUtf8(suffix); };
        auto c = halo(1512, false, style, fadesAtOnce);
        check(name(": nothing before working"), showsNothing(*c));
        c->setAmplitude(0.5f);
        check(name(": nothing while listening"), showsNothing(*c));
        c->setWorking();
        check(name(": shows in working, and only its own"), on(*c, style));
        c->setWorking();
        // The count is compared across one more setWorking. Seeing the indicator still on would
        // not be enough, since a restarted animation looks just the same.
        const int starts = c->indicatorStarts();
        c->setWorking();
        check(name(": a repeated setWorking does not restart the animation"),
              on(*c, style) && c->indicatorStarts() == starts,
              [&] { return QStringLiteral("%1 -> %2").arg(starts).arg(c->indicatorStarts()); });
        c->setAmplitude(0.5f);
        check(name(": gone when listening resumes"), showsNothing(*c));
        c->setWorking();
        c->hide();
        // The state must drop at once while the layer may still be fading, which is why the next
        // check waits and this one does not.
        check(name(": off at once on hide (state)"), !c->isWorkingIndicatorOn());
        check(name(": gone once the fade-out ends (text landed, cancel, watchdog)"), settled(*c));
        // The halo was hidden above, so it is laid out again before the handover from working to
        // reading is tried.
        c->prepareForTesting(1512);
        c->setWorking();
        c->setSteady(0.6);
        check(name(": gone when reading takes the halo"), showsNothing(*c));

        auto d = halo(1512, true, style, fadesAtOnce);
        d->setWorking();
        // With no animation to look for, the layer itself shows that the user still sees a sign of
        // work.
        const bool layer = style == HaloWorkingStyle::sweep ? d->isBandShown() : d->isChipShown();
        check(name(": static under Reduce Motion, still visible"),
              !d->sweepAnimation() && !d->spinAnimation() && layer);
        d->hide();
        check(name(": Reduce Motion indicator also leaves on hide"), settled(*d));
    }
}

void sweepTiming() {
    std::vector<double> speeds;
    for (double width : {1280.0, 1512.0, 3024.0}) {
        auto w = halo(width, false, HaloWorkingStyle::sweep);
        w->setWorking();
        const std::optional<HaloWindow::Animation> sweep = w->sweepAnimation();
        const QString printed = QString::number(int(width));
        // Besides reporting the missing animation, this avoids a division by zero. The skipped
        // width leaves fewer than three speeds, so the one-speed check fails as well.
        if (!sweep || sweep->duration <= 0) {
            UnitTests::setupFailure(QStringLiteral("the sweep animates (%1 pt)").arg(printed));
            continue;
        }
        // One pass covers the screen's width, so width over duration is the speed in points per
        // second.
        speeds.push_back(width / sweep->duration);
        check(QStringLiteral("the sweep ping-pongs forever (%1 pt)").arg(printed),
              sweep->autoreverses && sweep->repeatsForever);
    }
    bool oneSpeed = speeds.size() == 3;
    for (double s : speeds) oneSpeed = oneSpeed && std::abs(s - HaloLook::sweepSpeed) <= 0.5;
    check("the sweep runs at one speed on every screen width", oneSpeed, [&] { return Describe::numberList(speeds); });
    // 1512 points in 1.2 s is 1260 points a second. At that speed a 3024 point screen takes 2.4 s,
    // so the duration grows with the width.
    check("a pass takes 1.2 s on a 1512 pt screen", std::abs(HaloWindow::sweepDuration(1512) - 1.2) <= 0.001);
}

void chipPlacement() {
    const QRectF screen(0, 0, 1512, 982);
    // The visible frame equals the whole screen, which is how a screen without a Dock looks.
    check("no Dock: the chip stays at its place", HaloWindow::chipBottom(screen, screen) == HaloLook::chipBottom);
    // The Dock takes 70 points off the bottom, so the chip's lower edge must be at 70 or higher.
    const double above = HaloWindow::chipBottom(screen, fromBottomLeft({0, 70, 1512, 912}, screen));
    check("a bottom Dock: the chip rides above it", above >= 70, [&] { return Describe::number(above); });
    // Here 80 points are taken off the left and none off the bottom, so the chip has no reason to
    // move.
    check("a side Dock: the chip stays at its place",
          HaloWindow::chipBottom(screen, fromBottomLeft({80, 0, 1432, 982}, screen)) == HaloLook::chipBottom);

    auto w = std::make_unique<HaloWindow>();
    w->reduceMotionOverride = false;
    // The halo stands on the screen's bottom edge, so the visible frame is
    // given against the halo's own bottom.
    w->visibleFrameOverride = fromBottomLeft({0, 70, 1512, 912}, QRectF(0, 0, 1512, HaloWindow::height));
    // The visible frame has to be set before the layout. The check afterwards reads the real
    // position of the chip, not just the result of chipBottom.
    w->prepareForTesting(1512);
    w->workingStyle = HaloWorkingStyle::spinner;
    w->setWorking();
    check("the laid-out chip sits above the Dock", w->chipMinY() >= 70,
          [&] { return Describe::number(w->chipMinY()); });
}

void settingsControls() {
    auto window = std::make_unique<SettingsWindow>();
    // The window gets the shell's services, but the login item query is replaced, so the outcome
    // does not depend on how this machine is set up.
    SettingsServices::wireShell(window->services);
    window->loginItemEnabled = [] { return false; };
    const std::vector<HistoryItem> sample = SampleHistory::items(AppLanguage(AppLanguage::english));
    window->sampleHistory = sample;
    // Holds the settings most recently saved by the window. It is shared with the callback, which
    // keeps it alive for as long as the window holds the callback.
    auto last = std::make_shared<std::optional<Prefs>>();
    window->onChange = [last](const Prefs& p) { *last = p; };

    QStringList listed, expected;
    for (const HistoryItem& item : window->dictationItems()) listed << item.text;
    for (const HistoryItem& item : sample) expected << item.text;
    check("a Settings window given a sample history lists only it", listed == expected);

    window->refresh(Prefs());
    window->select(QStringLiteral("Dictation"));
    const auto segmented = shown<SegmentedControl>(window.get());
    SegmentedControl* mode = segmented.empty() ? nullptr : segmented.front();
    // last is cleared before the click, so an empty result means that the control was missing or
    // that the click saved nothing. Neither can be mistaken for false.
    auto pick = [&](int segment) -> std::optional<bool> {
        if (!mode || !mode->segment(segment)) return std::nullopt;
        last->reset();
        mode->segment(segment)->click();
        if (!*last) return std::nullopt;
        return (*last)->toggleDictation;
    };
    // Segment 1 is picked before segment 0, so the click on Push follows a different choice and
    // has something to change.
    check("Toggle selection saves toggle dictation", pick(1) == std::optional<bool>(true));
    check("Push selection saves push dictation", pick(0) == std::optional<bool>(false));

    for (SettingsSwitch* s : shown<SettingsSwitch>(window.get())) {
        // The switch is found by its accessible name, in the language now in use. If that label
        // changes, this has to change with it.
        if (s->accessibleName() != L("Keep transcript on clipboard")) continue;
        // The switch is first set to off so that the click turns it on, whatever it showed before.
        s->setChecked(false);
        s->click();
        break;
    }
    // If the switch was not found, last still holds the settings saved by the Push click, where
    // retention is off by default, so the check fails as it should.
    check("the clipboard switch saves retention", *last && (*last)->keepTranscriptOnClipboard);

    for (HistoryKind kind : {HistoryKind::dictations, HistoryKind::readings}) {
        window->showHistory(kind);
        QToolButton* disclosure = nullptr;
        // The history's disclosure control is recognised as a visible button that has an arrow and
        // can be checked; checked means expanded.
        for (QToolButton* b : shown<QToolButton>(window.get()))
            if (b->arrowType() != Qt::NoArrow && b->isCheckable()) {
                disclosure = b;
                break;
            }
        const QString tab =
            kind == HistoryKind::dictations ? QStringLiteral("Dictation") : QStringLiteral("Read Aloud");
        const char* kindName = kind == HistoryKind::dictations ? "dictations" : "readings";
        check(QStringLiteral("home opens expanded %1 history").arg(QString::fromLatin1(kindName)),
              disclosure && disclosure->isChecked() && window->currentTabID == tab);
    }
    window->closeWindow();
}

// A failure to encode or decode gives nullopt, which equals no style, so the comparison at the
// call fails without a separate error path.
std::optional<HaloWorkingStyle> roundTrip(HaloWorkingStyle style) {
    Prefs p;
    p.workingIndicator = style;
    const std::optional<QByteArray> bytes = p.encode();
    if (!bytes) return std::nullopt;
    const std::optional<Prefs> back = Prefs::decode(*bytes);
    if (!back) return std::nullopt;
    return back->workingIndicator;
}

std::optional<HaloWorkingStyle> decoded(const char* text) {
    const std::optional<Prefs> p = Prefs::decode(QByteArray(text));
    if (!p) return std::nullopt;
    return p->workingIndicator;
}

// Covers the style that shows nothing: it must take the halo down once work begins, and the choice
// must hold in the popup and in stored settings.
void offAndStored() {
    auto off = halo(1512, false, HaloWorkingStyle::off);
    off->setAmplitude(0.5f);
    // The halo has to be seen up first, or its absence after setWorking would prove nothing.
    check("Off: the halo is up while listening", off->isHalo());
    off->setWorking();
    check("Off: setWorking shows no indicator", showsNothing(*off));
    check("Off: setWorking takes the halo down", !off->isHalo());
    // The order counts because the popup uses it: Off is third here and has index 2 in the popup
    // check below.
    const auto& all = HaloWorkingStyles::allCases;
    check("Off is the third choice, after Spinner and Sweep", all.size() == 3 && all[0] == HaloWorkingStyle::spinner &&
                                                                  all[1] == HaloWorkingStyle::sweep &&
                                                                  all[2] == HaloWorkingStyle::off);

    auto window = std::make_unique<SettingsWindow>();
    SettingsServices::wireShell(window->services);
    window->loginItemEnabled = [] { return false; };
    Prefs prefs;
    prefs.workingIndicator = HaloWorkingStyle::off;
    window->refresh(prefs);
    const SettingsWindow::PopupState live = window->workingPopupState();
    check("the popup shows Off and is live while the halo is on", live.index == 2 && live.enabled);
    // The style stays stored as Off; what greys the popup is the halo's own switch.
    prefs.halo = false;
    window->refresh(prefs);
    check("the popup is greyed when the halo is off", !window->workingPopupState().enabled);

    check("the working indicator defaults to the spinner", Prefs().workingIndicator == HaloWorkingStyle::spinner);
    check("the Off choice survives a save and load", roundTrip(HaloWorkingStyle::off) == HaloWorkingStyle::off);
    check("the Sweep choice survives a save and load", roundTrip(HaloWorkingStyle::sweep) == HaloWorkingStyle::sweep);
    check("a config without the field gets the spinner", decoded(R"({"halo": true})") == HaloWorkingStyle::spinner);
    // An unknown name must not make the whole config fail to decode: a nullopt from decoded()
    // would not equal the spinner.
    check("an unknown value falls back to the spinner",
          decoded(R"({"workingIndicator": "confetti"})") == HaloWorkingStyle::spinner);
}

}  // namespace

// The parts build their own halos and windows and hand nothing on, so their order is free.
QL_CHECK_GROUP(haloWorking) {
    waveform();
    breath();
    const bool lit = UnitTests::displayLit();
    if (!lit) UnitTests::note(QStringLiteral("halo: no lit display here (lid closed?), fade-outs land at once"));
    // Without a lit display the fades are told to end at once, so the checks on hiding do not
    // depend on animation frames.
    indicators(!lit);
    sweepTiming();
    chipPlacement();
    settingsControls();
    offAndStored();
}
