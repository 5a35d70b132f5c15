/*
 * Keeps the status menu as a list of records and works out the icon, the tooltip and the shortcut
 * reset from plain values. build() lays out the rows; refresh(), applyUpdateIndicator() and
 * setVoices() then change them in place, finding them by id. These three use the rows they look up
 * without a null test, except for the optional update check row, so build() must have run first
 * and the ids must stay the same in both places. A change reaches the screen only when the caller
 * turns rows() into a menu again.
 */
#include "shell/StatusMenuModel.h"

#include "core/Constants.h"
#include "core/L10n.h"
#include "shell/StatusRows.h"
#include "synthesis/VoiceOrdering.h"
#include "synthesis/VoiceRecords.h"
#include "synthesis/VoiceTexts.h"

namespace A = StatusActions;

namespace {

// Rows that are not looked up later, such as single voices and speeds, have an empty `id`. With an
// empty `action` the view connects nothing to the row.
MenuItemRecord item(const QString& id, const QString& title, const QString& action, const QString& key = {}) {
    MenuItemRecord r;
    r.id = id;
    r.title = title;
    r.action = action;
    r.keyEquivalent = key;
    return r;
}

// For rows that only inform: no action, and the title is left to the caller.
MenuItemRecord disabledRow(const QString& id) {
    MenuItemRecord r;
    r.id = id;
    r.enabled = false;
    return r;
}

}  // namespace

// Dictating wins when both flags are set; statusTooltip() tests them in the same order, so icon
// and text agree.
MenuBarState statusState(const StatusLook& look) {
    if (look.dictating) return MenuBarState::listening;
    if (look.processing) return MenuBarState::processing;
    return MenuBarState::idle;
}

StatusIcon statusIcon(const StatusLook& look) {
    return menuBarIcon(18, statusState(look), look.badge,
                       statusAlert(look.accessibilityMissing, look.waitingOnClipboard));
}

// Activity comes before trouble: while dictating with trust missing the text is "Listening…". The
// specific warning needs missing trust and no waiting clipboard; otherwise the general alert text
// is used.
std::optional<QString> statusTooltip(const StatusLook& look) {
    if (look.dictating) return L(QStringLiteral("Listening\u2026"));
    if (look.processing) return L(QStringLiteral("Working\u2026"));
    if (look.accessibilityMissing && !look.waitingOnClipboard) {
        switch (look.trustWarning) {
        case TrustWarning::shortcutUnavailable:
            return L(QStringLiteral("Shortcut unavailable \u2014 the accessibility bus is off"));
        case TrustWarning::dictationUnavailable:
            return L(QStringLiteral("Dictation unavailable \u2014 the accessibility bus is off"));
        case TrustWarning::shortcutsPaused:
            return L(QStringLiteral("Shortcuts paused \u2014 the accessibility bus is off"));
        // Leaves the switch for the general alert text below.
        case TrustWarning::none: break;
        }
    }
    return statusAlertTooltip(look.accessibilityMissing, look.waitingOnClipboard);
}

std::optional<Prefs> resetShortcuts(const Prefs& prefs, const KeyCombo& freeRead) {
    const KeyCombo& voice = KeyCombo::defaultVoice();
    if (prefs.readShortcut == freeRead && prefs.voiceKey == voice) return std::nullopt;
    // Starts from a copy, so settings other than the two shortcuts are kept.
    Prefs next = prefs;
    next.readShortcut = freeRead;
    next.voiceKey = voice;
    return next;
}

// Gathers the rows in a local list while `rows_` still holds the old ones, whose voices are copied
// near the end. With both flags on there are 21 rows, with neither 19.
void StatusMenuModel::build(bool updaterAvailable, bool reviewRow) {
    MenuRecords r;
    r.push_back(makeAccessibilityMenuItem(A::grantAccessibility));
    // A separator that is hidden together with its row has an id; the fixed ones need none.
    r.push_back(MenuItemRecord::separatorItem(QStringLiteral("accessibilitySeparator")));
    r.push_back(item(QStringLiteral("update"), {}, A::showPendingUpdate));
    r.push_back(MenuItemRecord::separatorItem(QStringLiteral("updateSeparator")));
    r.push_back(item(QStringLiteral("readSelection"), L(QStringLiteral("Read Selection")), A::readSelection));
    r.push_back(item(QStringLiteral("readClipboard"), L(QStringLiteral("Read Clipboard")), A::readClipboard));
    r.push_back(MenuItemRecord::separatorItem());
    MenuItemRecord voice = item(QStringLiteral("voice"), L(QStringLiteral("Voice")), {});
    voice.hasSubmenu = true;
    r.push_back(voice);
    MenuItemRecord speed = item(QStringLiteral("speed"), L(QStringLiteral("Speed")), {});
    speed.hasSubmenu = true;
    for (double s : kSpeeds()) {
        MenuItemRecord choice = item({}, speedTitle(s), A::pickSpeed);
        // Stored as a double, the type that refresh() and StatusMenu::perform() both test for.
        choice.represented = s;
        speed.submenu.push_back(choice);
    }
    r.push_back(speed);
    r.push_back(MenuItemRecord::separatorItem());
    r.push_back(disabledRow(QStringLiteral("dictationStatus")));
    r.push_back(disabledRow(QStringLiteral("readingStatus")));
    MenuItemRecord redo = disabledRow(QStringLiteral("redo"));
    // A disabled title without a hint until the first refresh() brings the languages.
    redo.attributedTitle = redoMenuTitle(std::nullopt, false);
    r.push_back(redo);
    r.push_back(MenuItemRecord::separatorItem());
    r.push_back(item(QStringLiteral("showPanel"), L(QStringLiteral("Show Panel")), A::showPanel));
    r.push_back(item(QStringLiteral("settings"), L(QStringLiteral("Settings\u2026")), A::showSettings, ","));
    r.push_back(item(QStringLiteral("resetShortcuts"), L(QStringLiteral("Reset Shortcuts")), A::resetShortcuts));
    // Left out rather than hidden, so a lookup of this row can give null.
    if (updaterAvailable)
        r.push_back(
            item(QStringLiteral("checkForUpdates"), L(QStringLiteral("Check for Updates\u2026")), A::checkForUpdates));
    r.push_back(item(QStringLiteral("reportIssue"), L(QStringLiteral("Report Issue\u2026")), A::reportIssue));
    if (reviewRow)
        r.push_back(item(QStringLiteral("rateQuorline"), L(QStringLiteral("Rate Quorline\u2026")), A::rateQuorline));
    r.push_back(item(QStringLiteral("quit"), L(QStringLiteral("Quit")), A::quit, "q"));
    // Keep the voices already offered across a rebuild for a new language.
    if (const auto* old = row(QStringLiteral("voice"))) findRecord(r, QStringLiteral("voice"))->submenu = old->submenu;
    // Must come after the voices are copied, as it discards the old rows, and before the call
    // below, which looks up its rows in `rows_`.
    rows_ = std::move(r);
    applyUpdateIndicator(std::nullopt);
}

// Every field set here is written for both outcomes, since the same records are refreshed again at
// the next opening.
void StatusMenuModel::refresh(const StatusMenuFacts& f) {
    const QString firstVoice = f.prefs.languages.empty() ? QString() : f.prefs.languages.front().voice;
    // The type test keeps a record without a string, such as a section heading, from matching when
    // no language is set and `firstVoice` is empty.
    for (auto& v : row(QStringLiteral("voice"))->submenu)
        v.checked = v.represented.typeId() == QMetaType::QString && v.represented.toString() == firstVoice;
    // Compares doubles exactly: a stored speed that is not one of the offered values leaves no
    // choice checked.
    for (auto& s : row(QStringLiteral("speed"))->submenu)
        s.checked = s.represented.typeId() == QMetaType::Double && s.represented.toDouble() == f.prefs.speed;

    const QString reading = f.readingWarm ? L(QStringLiteral("Reading warm")) : L(QStringLiteral("Reading idle"));
    QString dictation;
    switch (f.dictation) {
    case StatusMenuFacts::Dictation::warm: dictation = L(QStringLiteral("Dictation warm")); break;
    case StatusMenuFacts::Dictation::ready: dictation = L(QStringLiteral("Dictation ready")); break;
    case StatusMenuFacts::Dictation::notInstalled: dictation = L(QStringLiteral("Dictation not installed")); break;
    }
    // The keys wait for the accessibility bus, as Home's tiles say: the rows
    // name it in place of keys that would do nothing.
    const QString needsBus = QStringLiteral(" \u00b7 ") + L(QStringLiteral("Needs the accessibility bus"));
    // Without trust the key hints give way to the reason, as in "Dictation ready · Needs the
    // accessibility bus".
    const auto [d, rd] = f.trusted
                             ? menuStatusRows(dictation, reading, f.dictationArmed, f.prefs.dictationEnabled, f.prefs)
                             : std::pair{dictation + needsBus, reading + needsBus};
    row(QStringLiteral("dictationStatus"))->title = d;
    row(QStringLiteral("readingStatus"))->title = rd;

    // Trust affects only the hint; whether the row is enabled depends on the languages alone.
    configureRedoMenuItem(*row(QStringLiteral("redo")), f.redoLanguages,
                          f.trusted ? redoMenuHint(f.prefs) : std::nullopt, A::redoDictation);
    showAccessibilityRow(*row(QStringLiteral("accessibility")), *row(QStringLiteral("accessibilitySeparator")),
                         f.trusted);
}

// The waiting update's row and "Check for Updates…" take turns: when one is shown the other is
// hidden. The latter may not have been built, hence its null test.
void StatusMenuModel::applyUpdateIndicator(const std::optional<QString>& menuTitle) {
    auto* update = row(QStringLiteral("update"));
    update->title = menuTitle.value_or(QString());
    update->hidden = !menuTitle;
    row(QStringLiteral("updateSeparator"))->hidden = !menuTitle;
    if (auto* check = row(QStringLiteral("checkForUpdates"))) check->hidden = menuTitle.has_value();
}

// Replaces the whole submenu. The mark on `selected` holds until the next refresh(), which sets it
// from the first language's voice.
void StatusMenuModel::setVoices(const std::vector<VoiceOption>& options, const QString& selected) {
    auto& menu = row(QStringLiteral("voice"))->submenu;
    menu.clear();
    for (const auto& section : ProviderRegistry::sections(options)) {
        // A section without a heading adds just its voices. Voices a and b without one, then c
        // under H, give a, b, separator, H, c; a heading that comes first gets no separator above
        // it.
        if (section.heading) {
            if (!menu.empty()) menu.push_back(MenuItemRecord::separatorItem());
            MenuItemRecord heading = disabledRow({});
            heading.title = *section.heading;
            menu.push_back(heading);
        }
        for (const auto& v : section.voices) {
            // Several engine voices may be spoken by one synthesiser voice:
            // the menu names it, as the voice picker does.
            const QString title = v.spokenBy.isEmpty()
                                      ? v.label()
                                      : v.label() + QStringLiteral(" \u2014 ") + VoiceTexts::spokenBy(v.spokenBy);
            MenuItemRecord choice = item({}, title, A::pickVoice);
            // The id travels with the row, since the title is only for display; perform() hands it
            // to the `pickVoice` hook.
            choice.represented = v.id;
            choice.checked = v.id == selected;
            menu.push_back(choice);
        }
    }
}
