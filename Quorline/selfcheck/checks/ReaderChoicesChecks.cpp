/*
 * Drives the reader panel's speed and language choices through their buttons, then the pins that
 * hold a window on every Space while it is being placed. In the first group a click opens a
 * choice, a pick reaches the panel's callbacks, and the button text and recorded call are
 * compared; each step starts from the choice the previous one left. The second group shows bare
 * widgets and compares their behaviour before and after the event loop has run. The pin count is
 * shared between windows, so it is measured against a baseline. The waits are part of the order:
 * pins let go on a later turn of the loop.
 */
#include <QComboBox>
#include <QPointer>
#include <algorithm>
#include <variant>

#include "core/Constants.h"
#include "core/L10n.h"
#include "platform/queues/RunLoop.h"
#include "reading/panel/OverlayPanel.h"
#include "reading/panel/SpacePlacement.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "widgets/ChoiceButton.h"

QL_CHECK_GROUP(readerChoices) {
    using UnitTests::check;
    using Item = OverlayPanel::ReadAsItem;
    // The last field says whether the language can speak yet. Japanese is the one that can't, and
    // the check on disabled items relies on it being third.
    const std::vector<Item> full{{"en-US", "English", true}, {"ko-KR", "Korean", true}, {"ja-JP", "Japanese", false}};
    OverlayPanel panel;
    panel.setMode(OverlayPanel::Mode::reading, false);
    panel.setReadAs(full, "English", std::nullopt);
    panel.setFrame({100, 100, 760, 300});
    panel.show();
    auto wait = [] { RunLoop::spin(1.0); };

    check("the reader bar has no menu pop-ups, which never show over full screen",
          panel.findChildren<QComboBox*>().isEmpty());
    ChoiceButton *speed = nullptr, *readAs = nullptr;
    QStringList titles;
    // Buttons are told apart by accessible name, because their text shows the current value and
    // changes with each pick. The first match is kept.
    for (ChoiceButton* b : panel.findChildren<ChoiceButton*>()) {
        titles << b->text();
        if (!speed && b->accessibleName() == L("Speed")) speed = b;
        if (!readAs && b->accessibleName() == L("Read as")) readAs = b;
    }
    check("speed and Read as are popover choices", speed && readAs, [&] { return Describe::textList(titles); });
    if (!speed || !readAs) {
        panel.hide();
        return;
    }
    // Left empty at first, so a callback that never ran can't be mistaken for one that passed 2.0.
    std::optional<double> spoken;
    // Never called, called with none, called with a code.
    std::variant<std::monostate, std::nullopt_t, QString> readAsCall;
    panel.onSpeed = [&](double s) { spoken = s; };
    // Auto arrives as a call without a code. Keeping that apart from no call at all is why the
    // record has three states and not a plain optional.
    panel.onReadAs = [&](const std::optional<QString>& code) {
        if (code) readAsCall = *code;
        else readAsCall = std::nullopt;
    };
    speed->click();
    wait();
    check("a click on speed opens its choices", speed->isOpen());
    const auto& speeds = kSpeeds();
    // pick takes a position, not a value, so the position of 2.0 is looked up in the same list the
    // button offers.
    speed->pick(int(std::find(speeds.begin(), speeds.end(), 2.0) - speeds.begin()));
    wait();
    check("a speed picked is applied and shown", spoken == 2.0 && speed->text() == speedTitle(2.0) && !speed->isOpen(),
          [&] {
              return Describe::optionalNumber(spoken) + ", " + speed->text() + " vs " + speedTitle(2.0) + ", open " +
                     (speed->isOpen() ? "true" : "false");
          });
    // The chosen row has a check mark and the others two spaces, which keeps the names aligned.
    // With no code chosen, Auto is marked and names its language in brackets.
    const QStringList readTitles = panel.readAsTitles();
    check("Read as lists Auto, a separator, then each language",
          readTitles == QStringList{"\u2713 Auto (English)", "\u2014", "  English", "  Korean", "  Japanese"},
          [&] { return readTitles.join(" | "); });
    readAs->click();
    wait();
    check("a click on Read as opens its choices", readAs->isOpen());
    // Positions count the separator: 0 is Auto, 1 the separator, 2 English, 3 Korean and 4
    // Japanese.
    readAs->pick(3);
    wait();
    const QString* picked = std::get_if<QString>(&readAsCall);
    check("a language picked is read as", picked && *picked == "ko-KR" && readAs->text() == "Korean",
          [&] { return (picked ? *picked : QString("nil")) + ", " + readAs->text(); });
    // Put back to "never called", so that the second pick of Korean proves the callback stayed
    // silent. Without this the record would still hold ko-KR from the first pick.
    readAsCall = std::monostate{};
    readAs->click();
    wait();
    readAs->pick(3);
    wait();
    check("picking the language already chosen changes nothing",
          std::holds_alternative<std::monostate>(readAsCall) && !readAs->isOpen());
    const auto& items = readAs->items();
    // The size is tested first, so items[4] is read only when a fifth row exists.
    check("a language that cannot speak yet is listed but not choosable",
          items.size() >= 5 && items[4].title == "Japanese" && items[4].value == QString("ja-JP") &&
              !items[4].enabled && items[4].toolTip == L("This language's voice isn't ready on this computer yet."));
    panel.setReadAs({{"en-US", "English", true}, {"ko-KR", "Korean", true}}, "English", QString("ko-KR"));
    check("a rebuilt list keeps the chosen language", readAs->selectedValue() == QString("ko-KR"));
    // With a single language the button shows its plain name, although no code is passed and a
    // longer list would show Auto.
    panel.setReadAs({{"en-US", "English", true}}, "English", std::nullopt);
    check("one language: shown, nothing to choose", readAs->text() == "English" && !readAs->isEnabled());
    panel.hide();
}

QL_CHECK_GROUP(spacePlacement) {
    using UnitTests::check;
    namespace SP = SpacePlacement;
    // As these four cases use them, the flags say whether the show activates, whether the Space
    // has switched and whether the grace has run out. An activating show needs either of the last
    // two; one that does not activate needs neither.
    check("an activating show holds its pin on the next turn", !SP::mayRelease(true, false, false));
    check("an activating show lets go once the Space has switched", SP::mayRelease(true, true, false));
    check("an activating show lets go when no switch came", SP::mayRelease(true, false, true));
    check("a show that does not activate lets go at once, as the reader always has",
          SP::mayRelease(false, false, false));
    check("the grace outlasts the slide (about 0.3s) without lingering",
          SP::activationGrace >= 0.6 && SP::activationGrace <= 2.0);
    auto wait = [] { RunLoop::spin(0.05); };
    auto pins = [](int baseline) {
        return QString::number(SP::pinnedCount()) + " pins, " + QString::number(baseline) + " before";
    };
    const auto nothing = [] {};

    auto first = std::make_unique<QWidget>();
    SP::setBehavior(first.get(), 256);
    // Without a function to ask, the window must go back to the behaviour it had when shown, here
    // 256.
    SP::show(first.get(), false, nullptr, nothing);
    check("a window being placed is on every Space", (SP::behavior(first.get()) & SP::canJoinAllSpaces) != 0);
    // At this second show the window already carries the every-Space bit. Taking its current
    // behaviour as the one to restore would leave it on every Space for good, so the first 256 has
    // to survive.
    SP::show(first.get(), false, nullptr, nothing);
    wait();
    check("shown twice while pinned, it still returns to its own behaviour", SP::behavior(first.get()) == 256,
          [&] { return "got " + QString::number(SP::behavior(first.get())); });
    // The holder is 0 at the show and 320 before the loop runs. Ending at 320 proves the function
    // is asked when the pin lets go; a value read at the show would restore 0.
    int holder = 0;
    SP::show(
        first.get(), false, [&] { return holder; }, nothing);
    holder = 320;
    wait();
    check("the behaviour to return to is read when the pin lets go", SP::behavior(first.get()) == 320,
          [&] { return "got " + QString::number(SP::behavior(first.get())); });
    // Later counts are compared with this number and not with zero, so pins held for other windows
    // don't disturb them.
    const int baseline = SP::pinnedCount();

    // QPointer turns null when the widget is destroyed, which shows that the pin does not keep the
    // window alive.
    QPointer<QWidget> second;
    {
        auto w = std::make_unique<QWidget>();
        second = w.get();
        SP::show(w.get(), false, nullptr, nothing);
    }
    check("a test window let go while pinned is deallocated", second.isNull());
    // The loop has not run since the show, so the dead window's entry still counts: baseline + 1.
    check("it was still pinned when it went", SP::pinnedCount() == baseline + 1, [&] { return pins(baseline); });
    wait();
    check("a window gone while pinned leaves no pin behind", SP::pinnedCount() == baseline,
          [&] { return pins(baseline); });
    {
        // This window also dies while pinned, but with no wait after it. Its entry is still there
        // when the fourth is shown, so baseline + 1 and not + 2 means that show dropped it.
        auto w = std::make_unique<QWidget>();
        SP::show(w.get(), false, nullptr, nothing);
    }
    auto fourth = std::make_unique<QWidget>();
    SP::setBehavior(fourth.get(), 256);
    SP::show(fourth.get(), false, nullptr, nothing);
    check("a show drops the pins of windows already gone", SP::pinnedCount() == baseline + 1,
          [&] { return pins(baseline); });
    wait();
    check("the next window returns to its own behaviour",
          SP::behavior(fourth.get()) == 256 && SP::pinnedCount() == baseline, [&] {
              return "got " + QString::number(SP::behavior(fourth.get())) + ", " + QString::number(SP::pinnedCount()) +
                     " pins";
          });
}
