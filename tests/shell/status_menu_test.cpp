// The status menu's records: the rows in order, what an opening refreshes,
// the update rows, the Voice and Speed choices, and rows whose value is of
// the wrong type.
#include <gtest/gtest.h>

#include <QSystemTrayIcon>

#include "core/L10n.h"
#include "shell/StatusMenu.h"
#include "synthesis/VoiceRecords.h"

namespace {

// Flattens the visible rows into one list, with "-" for a separator, so a single comparison checks
// order, grouping and hiding together. Hidden rows stay in the model but are left out here.
QStringList ids(const MenuRecords& rows) {
    QStringList out;
    for (const auto& r : rows)
        if (!r.hidden) out << (r.separator ? QStringLiteral("-") : r.id);
    return out;
}

// The menu pointer is used without a check, so the row asked for must have been built. Titles come
// back in submenu order, and an empty list means nothing is marked.
QStringList checkedTitles(const MenuItemRecord* menu) {
    QStringList out;
    for (const auto& r : menu->submenu)
        if (r.checked) out << r.text();
    return out;
}

}  // namespace

TEST(StatusMenuModel, RowsInOrderAndTheUpdateRowsFollowTheIndicator) {
    StatusMenuModel model;
    // Both flags are on, so the optional rows checkForUpdates and rateQuorline are built; the bare
    // model at the end of this test shows them absent.
    model.build(true, true);
    StatusMenuFacts facts;
    facts.trusted = true;
    model.refresh(facts);
    const QStringList plain{"readSelection",
                            "readClipboard",
                            "-",
                            "voice",
                            "speed",
                            "-",
                            "dictationStatus",
                            "readingStatus",
                            "redo",
                            "-",
                            "showPanel",
                            "settings",
                            "resetShortcuts",
                            "checkForUpdates",
                            "reportIssue",
                            "rateQuorline",
                            "quit"};
    EXPECT_EQ(ids(model.rows()), plain);
    EXPECT_EQ(model.row("settings")->keyEquivalent, ",");
    EXPECT_EQ(model.row("quit")->keyEquivalent, "q");

    // A waiting update adds its own row and a separator at the top and takes checkForUpdates out
    // of view, so the menu does not offer both.
    model.applyUpdateIndicator(QStringLiteral("Update to Quorline 9.9.9…"));
    QStringList pending = plain;
    pending.removeAll("checkForUpdates");
    // Each prepend goes to the very front, so the separator is added first to end up below
    // "update".
    pending.prepend("-");
    pending.prepend("update");
    EXPECT_EQ(ids(model.rows()), pending);
    EXPECT_EQ(model.row("update")->title, "Update to Quorline 9.9.9…");

    facts.trusted = false;
    model.refresh(facts);
    // The indicator was not applied again, so this also shows that a refresh keeps the update row.
    // The accessibility row goes above it, with a separator of its own.
    EXPECT_EQ(ids(model.rows()).mid(0, 4), (QStringList{"accessibility", "-", "update", "-"}));

    StatusMenuModel bare;
    bare.build(false, false);
    // Here row() itself gives null: the row was never built, which is different from a row that
    // exists but is hidden.
    EXPECT_FALSE(bare.row("checkForUpdates"));
    EXPECT_FALSE(bare.row("rateQuorline"));
}

TEST(StatusMenuModel, AnOpeningMarksTheSpeedAndTheFirstLanguagesVoice) {
    StatusMenuModel model;
    model.build(false, false);
    VoiceOption emma, adam;
    emma.id = "bf_emma";
    emma.name = "Emma";
    adam.id = "am_adam";
    adam.name = "Adam";
    // The second argument names the voice to mark until a refresh brings the preferences. Adam is
    // marked here although Emma comes first in the list.
    model.setVoices({emma, adam}, "am_adam");
    EXPECT_EQ(checkedTitles(model.row("voice")), QStringList{adam.label()});

    StatusMenuFacts facts;
    // From the next refresh the mark follows the voice of the first language entry, so it has to
    // move from Adam to Emma.
    facts.prefs.languages = {LanguagePref{"en-GB", Provider::kokoro, "bf_emma"}};
    // A speed is marked only when a row stands for it: 1.05 falls between rows and marks none,
    // rather than the nearest. 4.0 is shown as "4x", without a decimal part.
    for (const auto& [speed, marked] :
         std::vector<std::pair<double, QStringList>>{{1.3, {"1.3x"}}, {1.05, {}}, {4.0, {"4x"}}, {0.5, {"0.5x"}}}) {
        facts.prefs.speed = speed;
        model.refresh(facts);
        EXPECT_EQ(checkedTitles(model.row("speed")), marked) << speed;
    }
    EXPECT_EQ(model.row("speed")->submenu.size(), 22u);
    // Exactly one title is expected, so the mark on Adam must have been taken away, not just
    // joined by a second one.
    EXPECT_EQ(checkedTitles(model.row("voice")), QStringList{emma.label()});
}

// Two engine voices spoken by one synthesiser voice are told apart by it.
TEST(StatusMenuModel, TheVoiceMenuNamesWhatSpeaksEachVoice) {
    StatusMenuModel model;
    model.build(false, false);
    VoiceOption heart, bella, system;
    heart.id = "af_heart";
    heart.name = "Heart";
    heart.gender = "female";
    heart.spokenBy = "festival slt";
    bella.id = "af_bella";
    bella.name = "Bella";
    bella.spokenBy = "flite slt";
    // This voice has no spokenBy, so its title must be the bare name with no dash after it.
    system.id = "en-us";
    system.name = "English (America)";
    system.provider = Provider::apple;
    model.setVoices({heart, bella, system}, "af_bella");
    QStringList titles;
    for (const auto& r : model.row("voice")->submenu)
        if (r.action == StatusActions::pickVoice) titles << r.title;
    // Sorted because this test is about the wording of the titles, not their order. Heart's
    // expected title is built from label(), since a gender is set for that voice.
    titles.sort();
    EXPECT_EQ(titles,
              (QStringList{"Bella \u2014 flite slt", "English (America)", heart.label() + " \u2014 festival slt"}));
    EXPECT_EQ(checkedTitles(model.row("voice")), QStringList{"Bella \u2014 flite slt"});
}

TEST(StatusMenuModel, StatusRowsAndRedoFollowTheFacts) {
    StatusMenuModel model;
    model.build(false, false);
    StatusMenuFacts facts;
    facts.dictation = StatusMenuFacts::Dictation::warm;
    facts.readingWarm = true;
    facts.dictationArmed = false;  // enabled but not armed: no hints
    model.refresh(facts);
    // An exact match, so a key hint added after the title would fail the check.
    EXPECT_EQ(model.row("dictationStatus")->title, L("Dictation warm"));
    EXPECT_EQ(model.row("readingStatus")->title, L("Reading warm"));
    // Nothing is armed and no redo language is given, so the row is there but cannot be chosen.
    EXPECT_FALSE(model.row("redo")->autoEnabled());

    facts.dictationArmed = true;
    facts.dictation = StatusMenuFacts::Dictation::notInstalled;
    facts.redoLanguages = {"ja", "ko"};
    model.refresh(facts);
    // Only the start is compared: the separator proves that a hint follows once the key is armed,
    // whatever its wording.
    EXPECT_TRUE(model.row("dictationStatus")->title.startsWith(L("Dictation not installed") + " · "));
    const auto* redo = model.row("redo");
    ASSERT_TRUE(redo->autoEnabled());
    // An assertion that stops the test, because the next check indexes into the submenu.
    ASSERT_EQ(redo->submenu.size(), 2u);
    // Each language row carries its code in represented, which is the value the redo hook is
    // handed when the row is performed.
    EXPECT_EQ(redo->submenu[0].represented.toString(), "ja");
    // The status row only informs, so it stays disabled even when armed.
    EXPECT_FALSE(model.row("dictationStatus")->autoEnabled());
}

// With the accessibility bus off the voice key does nothing: the rows say
// what is missing, as Home's tiles do, and offer no key.
TEST(StatusMenuModel, WithTheBusOffTheStatusRowsNameItAndOfferNoKey) {
    StatusMenuModel model;
    model.build(false, false);
    StatusMenuFacts facts;
    facts.dictation = StatusMenuFacts::Dictation::ready;
    facts.dictationArmed = true;  // the key is grabbed, the bus is what is missing
    facts.trusted = false;
    model.refresh(facts);
    const QString needs = " · " + L("Needs the accessibility bus");
    EXPECT_EQ(model.row("dictationStatus")->title, L("Dictation ready") + needs);
    EXPECT_EQ(model.row("readingStatus")->title, L("Reading idle") + needs);
    // The label is read from the same preferences the refresh used, so the check does not depend
    // on which key is the default.
    const QString key = facts.prefs.voiceKey.displayLabel();
    // text() is compared here rather than title, since a key could be shown beside the title as
    // well as in it.
    EXPECT_EQ(model.row("redo")->text(), L("Redo Last Dictation In"));
    for (const char* id : {"dictationStatus", "readingStatus", "redo"})
        EXPECT_FALSE(model.row(id)->text().contains(key)) << id << ": " << model.row(id)->title.toStdString();

    // Only trust changes between the two refreshes. The key hint returning shows that the missing
    // bus alone was holding it back.
    facts.trusted = true;
    model.refresh(facts);
    EXPECT_EQ(model.row("dictationStatus")->title, L("Dictation ready") + " · " + L("Hold %@", key));
}

TEST(StatusMenu, RowsReachTheirHooksAndAValueOfTheWrongTypeDoesNothing) {
    // The hooks write into these locals. The starting values, -1 and empty, are ones no row below
    // passes, so a hook that never ran can be told from one that did.
    double speed = -1;
    QString voice, redo;
    int quits = 0;
    StatusMenuHooks hooks;
    hooks.pickSpeed = [&](double s) { speed = s; };
    hooks.pickVoice = [&](const QString& v) { voice = v; };
    hooks.redoDictation = [&](const QString& c) { redo = c; };
    hooks.quit = [&] { ++quits; };
    StatusMenu menu(hooks);
    MenuItemRecord row;
    row.action = StatusActions::pickSpeed;
    row.represented = QStringLiteral("fast");
    menu.perform(row);
    // One record is reused throughout, so represented keeps its last value when only the action
    // changes.
    row.represented = 1.5;
    menu.perform(row);
    row.action = StatusActions::pickVoice;
    // The record still holds 1.5. Turned into text it would read "1.5", so voice staying empty
    // shows that the type is checked and the number not converted.
    menu.perform(row);  // a number is no voice id
    row.action = StatusActions::redoDictation;
    row.represented = QStringLiteral("ko");
    menu.perform(row);
    row.action = StatusActions::quit;
    // The record still carries "ko"; quit takes no value and is called all the same.
    menu.perform(row);
    row.action = StatusActions::showSettings;  // no hook: nothing
    menu.perform(row);
    EXPECT_EQ(speed, 1.5);
    EXPECT_TRUE(voice.isEmpty());
    EXPECT_EQ(redo, "ko");
    EXPECT_EQ(quits, 1);
}

TEST(StatusLook, IconAndTooltipFollowTheStateFirstMatchWins) {
    // Both flags are set and the first wins, so dictating outranks processing in the icon's state.
    EXPECT_EQ(statusState({true, true}), MenuBarState::listening);
    EXPECT_EQ(statusState({false, true}), MenuBarState::processing);
    // The braces fill the look's fields in declared order: the first is dictating and the fourth
    // accessibilityMissing. Here the missing bus is set too, yet the tooltip tells of listening.
    EXPECT_EQ(statusTooltip({true, false, false, true, true}), L("Listening…"));
    EXPECT_EQ(statusTooltip({false, true, false, true, true}), L("Working…"));
    EXPECT_EQ(statusTooltip({false, false, false, true, false}), L("The accessibility bus is off"));
    // The third flag alone gives no tooltip at all, while the icon below shows it as a badge.
    EXPECT_FALSE(statusTooltip({false, false, true, false, false}));
    const StatusIcon badged = statusIcon({false, false, true, false, false});
    EXPECT_TRUE(badged.showsBadge && badged.isTemplate);
    // The same look with the fifth flag added raises the alert mark.
    EXPECT_TRUE(statusIcon({false, false, true, false, true}).showsAlert);
}

TEST(StatusLook, WhatWaitsOnTrustIsToldWhileTrustIsMissingInTheInterfaceLanguage) {
    struct Case {
        TrustWarning warning;
        const char* english;
        const char* japanese;
    };
    const Case cases[] = {
        {TrustWarning::shortcutUnavailable, "Shortcut unavailable — the accessibility bus is off",
         "ショートカットを使えません — アクセシビリティバスがオフです"},
        {TrustWarning::dictationUnavailable, "Dictation unavailable — the accessibility bus is off",
         "音声入力を使えません — アクセシビリティバスがオフです"},
        {TrustWarning::shortcutsPaused, "Shortcuts paused — the accessibility bus is off",
         "ショートカットを一時停止中 — アクセシビリティバスがオフです"},
    };
    // The interface language is shared by the whole process and is switched twice in each case, so
    // the one found here is put back at the end.
    const AppLanguage saved = L10n::language();
    for (const Case& c : cases) {
        // The three cases share their checks, so a failure names the English text of the case it
        // came from.
        SCOPED_TRACE(c.english);
        StatusLook look;
        look.accessibilityMissing = true;
        look.trustWarning = c.warning;
        L10n::use(AppLanguage::english);
        // The expected texts are UTF-8 bytes holding long dashes and Japanese, so they are decoded
        // explicitly before comparing.
        EXPECT_EQ(statusTooltip(look), QString::fromUtf8(c.english));
        // The tray shows it, and the next look without it takes it away.
        StatusMenu menu(StatusMenuHooks{});
        menu.setLook(look);
        menu.show();
        EXPECT_EQ(menu.trayIcon()->toolTip(), QString::fromUtf8(c.english));
        L10n::use(AppLanguage::japanese);
        // The look is unchanged since the English check. Only the language differs, so the wording
        // is looked up at each call and not kept in the look.
        EXPECT_EQ(statusTooltip(look), QString::fromUtf8(c.japanese));
        L10n::use(AppLanguage::english);
        // The menu is already shown, so this checks that a new look replaces the tray's tooltip in
        // place. With no trust warning set, the text falls back to the plain line about the bus.
        menu.setLook(StatusLook{false, false, false, true, false});
        EXPECT_EQ(menu.trayIcon()->toolTip(), "The accessibility bus is off");

        // Listening, working and a take on the clipboard say more; with
        // trust back there is nothing to warn about.
        look.dictating = true;
        // The trust warning and the missing bus are both still set in this look, so listening
        // outranks them.
        EXPECT_EQ(statusTooltip(look), "Listening…");
        // Cleared before the next check, since dictating would otherwise hide the clipboard text.
        look.dictating = false;
        look.waitingOnClipboard = true;
        EXPECT_EQ(statusTooltip(look), "The accessibility bus is off — text copied to clipboard, paste with Ctrl+V");
        look.waitingOnClipboard = false;
        // The warning itself stays set. It must produce nothing once the bus is there, so
        // trustWarning counts only together with accessibilityMissing.
        look.accessibilityMissing = false;
        EXPECT_FALSE(statusTooltip(look));
    }
    L10n::use(saved);
}

TEST(ResetShortcuts, WritesOnlyWhenSomethingDiffers) {
    Prefs prefs;
    // Preferences already at their defaults give no result, which tells the caller there is
    // nothing to write.
    EXPECT_FALSE(resetShortcuts(prefs, KeyCombo::defaultRead()));
    prefs.voiceKey = KeyCombo{58, {}, "Left ⌥"};
    // The changed preferences come back as a new value, and one differing key is enough to get
    // one.
    const auto next = resetShortcuts(prefs, KeyCombo::defaultRead());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->voiceKey, KeyCombo::defaultVoice());
    const KeyCombo other{15, KeyCombo::Mods::control() | KeyCombo::Mods::option(), "⌃⌥R"};
    // The second argument is the combination the read shortcut is reset to. Default preferences
    // therefore still count as different when it is another one, here ⌃⌥R.
    EXPECT_EQ(resetShortcuts(Prefs{}, other)->readShortcut, other);
}
