// The status menu's rows: the Accessibility row shows only while trust is
// missing, the hint rows name the voice key as Settings does and never speak
// of the clipboard, the redo row follows the last take's languages, and the
// Accessibility alert re-reads trust when the taps are dropped.
#include "core/L10n.h"
#include "core/Prefs.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/x11/EventTapThread.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/UpdateIndicatorBlocks.h"
#include "shell/AccessibilityAlert.h"
#include "shell/StatusRows.h"
#include "widgets/MenuBarIcon.h"

namespace {

const QString kSep = QStringLiteral(" \u00b7 ");
QString yes(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

Prefs settings(bool separate, bool toggle) {
    Prefs p;
    p.separateShortcuts = separate;
    p.toggleDictation = toggle;
    return p;
}

void accessibilityAndHintRows() {
    using UnitTests::check;
    MenuItemRecord row = makeAccessibilityMenuItem(QStringLiteral("grantAccessibility"));
    MenuItemRecord separator = MenuItemRecord::separatorItem();
    showAccessibilityRow(row, separator, false);
    check("the Accessibility row shows when it is missing", !row.hidden && !separator.hidden);
    showAccessibilityRow(row, separator, true);
    check("the Accessibility row hides when granted", row.hidden && separator.hidden);
    check("the Accessibility row has the \"!\" image", !row.image.isNull() && !row.imageIsTemplate);
    check("the Accessibility row's action is the grant action", row.action == QStringLiteral("grantAccessibility"));
    check("the Accessibility row's title", row.title == L(QStringLiteral("The accessibility bus is off")));

    const QString dWarm = L(QStringLiteral("Dictation warm")), rWarm = L(QStringLiteral("Reading warm"));
    for (bool armed : {true, false})
        for (bool separate : {true, false}) {
            const auto [d, r] = menuStatusRows(dWarm, rWarm, armed, true, settings(separate, false));
            for (const QString& text : {d, r})
                check("the status rows have no clipboard message (armed " + yes(armed) + ", separate " + yes(separate) +
                          ")",
                      !text.contains(QStringLiteral("clipboard")) &&
                          !text.contains(L(QStringLiteral("The accessibility bus is off"))),
                      [text] { return text; });
        }

    const Prefs oneKey = settings(false, false), toggle = settings(false, true), separate = settings(true, false);
    const QString key = oneKey.voiceKey.displayLabel(), readKey = separate.readShortcut.displayLabel();
    const auto [d1, r1] = menuStatusRows(dWarm, rWarm, true, true, oneKey);
    check("one key: dictation holds it", d1 == dWarm + kSep + L(QStringLiteral("Hold %@"), key),
          [d = d1] { return d; });
    check("one key: reading double-taps it", r1 == rWarm + kSep + L(QStringLiteral("2\u00d7 %@"), key),
          [r = r1] { return r; });
    check("the hint names the voice key as Settings does", d1.endsWith(key) && r1.endsWith(key));
    const QString dReady = L(QStringLiteral("Dictation ready"));
    const auto d2 = menuStatusRows(dReady, L(QStringLiteral("Reading idle")), true, true, toggle).first;
    check("toggle: dictation presses it, the state word kept", d2 == dReady + kSep + L(QStringLiteral("Press %@"), key),
          [d2] { return d2; });
    const auto [d3, r3] = menuStatusRows(dWarm, rWarm, true, true, separate);
    check("separate shortcuts: reading names the read shortcut", r3 == rWarm + kSep + readKey, [r = r3] { return r; });
    check("separate shortcuts: dictation holds the voice key", d3 == dWarm + kSep + L(QStringLiteral("Hold %@"), key),
          [d = d3] { return d; });
    const auto bare = menuStatusRows(dWarm, rWarm, false, true, toggle);
    check("no voice key without Accessibility: the state words alone", bare.first == dWarm && bare.second == rWarm);
}

void redoItem() {
    using UnitTests::check;
    using Tint = MenuTitleRun::Tint;
    const Prefs oneKey = settings(false, false);
    const QString hint = L(QStringLiteral("3\u00d7 %@"), oneKey.voiceKey.displayLabel());
    const QString title = L(QStringLiteral("Redo Last Dictation In"));
    check("redo hint: 3× the voice key", redoMenuHint(oneKey) == hint);
    check("redo hint: separate shortcuts, hold to talk, still triple-taps",
          redoMenuHint(settings(true, false)).has_value());
    check("redo hint: none for separate shortcuts in toggle mode (no triple-tap)", !redoMenuHint(settings(true, true)));

    MenuItemRecord probe;
    probe.attributedTitle = redoMenuTitle(hint, true);
    check("redo title: the item, then the hint", probe.text() == title + "   " + hint,
          [t = probe.text()] { return t; });
    check("redo title: the hint is grey", probe.attributedTitle.back().tint == Tint::secondary);
    probe.attributedTitle = redoMenuTitle(std::nullopt, true);
    check("redo title: no hint, the plain title", probe.text() == title);

    MenuItemRecord item;
    item.hidden = true;
    const QString action = QStringLiteral("selectAll:");
    configureRedoMenuItem(item, {}, hint, action);
    check("redo item: shown with nothing to redo", !item.hidden);
    check("redo item: disabled, with no submenu to open", !item.enabled && !item.hasSubmenu);
    check("redo item: grey title and hint when disabled",
          item.attributedTitle.front().tint == Tint::disabled && item.text() == title + "   " + hint);
    configureRedoMenuItem(item, {QStringLiteral("ko"), QStringLiteral("ja")}, hint, action);
    check("redo item: enabled with a take to redo", !item.hidden && item.enabled);
    bool carries = item.hasSubmenu && item.submenu.size() == 2;
    for (size_t i = 0; carries && i < 2; ++i)
        carries = item.submenu[i].represented == QVariant(i == 0 ? QStringLiteral("ko") : QStringLiteral("ja")) &&
                  item.submenu[i].action == action;
    check("redo item: one submenu entry per language, each carrying its code", carries);
    check("redo item: the title's own words in the menu's colour when enabled",
          item.attributedTitle.front().tint == Tint::none);
    configureRedoMenuItem(item, {}, std::nullopt, action);
    check("redo item: the window passes — disabled again, the submenu gone",
          !item.hidden && !item.enabled && !item.hasSubmenu && item.submenu.empty());
    check("redo item: stays disabled in an autoenabling menu", !item.autoEnabled());
}

void alertAndTooltips() {
    using UnitTests::check;
    bool trusted = false;
    int changes = 0;
    NotificationCenter center;
    AccessibilityAlert alert([&trusted] { return trusted; }, center, [&changes] { ++changes; });
    alert.refresh();
    check("untrusted: the badge shows", alert.missing());
    check("untrusted: the badge shows without a waiting take", statusAlert(alert.missing(), false));
    trusted = true;
    alert.refresh();
    check("trust returns: the badge clears", !alert.missing() && !statusAlert(false, false));
    check("a waiting take still badges when trusted", statusAlert(false, true));
    trusted = false;
    const int before = changes;
    center.post(eventTapsDropped());
    check("eventTapsDropped refreshes the icon", alert.missing() && changes == before + 1);
    check("tooltip: untrusted says so",
          statusAlertTooltip(true, false) == L(QStringLiteral("The accessibility bus is off")));
    check("tooltip: a waiting take says clipboard",
          statusAlertTooltip(false, true) ==
              L(QStringLiteral("The accessibility bus is off \u2014 text copied to clipboard, paste with Ctrl+V")));
    check("tooltip: nothing wrong, nothing shown", !statusAlertTooltip(false, false));
}

}  // namespace

namespace UpdateIndicatorBlocks {
void statusMenuRows() {
    accessibilityAndHintRows();
    redoItem();
    alertAndTooltips();
}
}  // namespace UpdateIndicatorBlocks
