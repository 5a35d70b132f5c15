// Key combinations with their JSON form and display helpers, the X11 key
// table, highlight colours and the halo's working style.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <set>

#include "PrefsPrinting.h"
#include "core/HaloWorkingStyle.h"
#include "core/KeyCombo.h"
#include "core/L10n.h"
#include "core/ReadingHighlight.h"
#include "platform/x11/KeyCodes.h"
#include "platform/x11/PhysicalKeys.h"

using Mods = KeyCombo::Mods;

// The encoded text is compared whole, so the order of the keys counts as well as their values.
// Decoding yields either a complete combination or nothing; a bad field is not replaced by a
// default here. That lets the settings record choose its own fallback.
TEST(KeyComboJson, RoundTripAndStrictDecoding) {
    EXPECT_EQ(KeyCombo::defaultRead().toJson().dump(), R"({"keyCode":15,"mods":6,"label":"Alt+Shift+R"})");
    EXPECT_EQ(KeyCombo::fromJson(nlohmann::json::parse(KeyCombo::defaultRead().toJson().dump())),
              KeyCombo::defaultRead());
    struct Case {
        const char* json;
        std::optional<KeyCombo> expected;
    };
    // A key code must be a whole number from 0 to 65535: 65535 and 15.0 pass, while 70000, -1 and
    // 15.5 do not. Text such as "15" is not converted to a number. The label has to be present and
    // be a string, but it may be empty.
    const Case cases[] = {
        {R"({"keyCode": 61, "mods": 0, "label": "Right Alt"})", KeyCombo::defaultVoice()},
        {R"({"keyCode": 65535, "mods": 1, "label": ""})", KeyCombo{65535, Mods{1}, ""}},
        {R"({"keyCode": 15.0, "mods": 6, "label": "Alt+Shift+R"})", KeyCombo::defaultRead()},
        {R"({"keyCode": 15, "mods": 6})", std::nullopt},
        {R"({"keyCode": 70000, "mods": 6, "label": "x"})", std::nullopt},
        {R"({"keyCode": -1, "mods": 6, "label": "x"})", std::nullopt},
        {R"({"keyCode": 15.5, "mods": 6, "label": "x"})", std::nullopt},
        {R"({"keyCode": "15", "mods": 6, "label": "x"})", std::nullopt},
        {R"({"keyCode": 15, "mods": "6", "label": "x"})", std::nullopt},
        {R"({"keyCode": 15, "mods": 6, "label": 3})", std::nullopt},
        {R"({"keyCode": 15, "mods": null, "label": "x"})", std::nullopt},
        {R"([15, 6, "x"])", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyCombo::fromJson(nlohmann::json::parse(c.json)), c.expected) << c.json;
    // Equality includes the label.
    EXPECT_NE((KeyCombo{15, Mods{6}, "R"}), KeyCombo::defaultRead());
}

TEST(KeyComboMatching, ExactModifiersOtherFlagsIgnored) {
    const KeyCombo& read = KeyCombo::defaultRead();
    const std::uint64_t optShift = EventFlags::alternate | EventFlags::shift;
    EXPECT_TRUE(read.matches(15, optShift));
    // Caps Lock, fn, keypad and unknown bits are ignored, so the shortcut still works while Caps
    // Lock is on. An extra Super, as in the next check, is a different combination.
    EXPECT_TRUE(read.matches(15, optShift | EventFlags::alphaShift | EventFlags::secondaryFn |
                                     EventFlags::numericPad | 0x2));
    EXPECT_FALSE(read.matches(15, optShift | EventFlags::command));
    EXPECT_FALSE(read.matches(15, EventFlags::alternate));
    // Cut down to 16 bits, 15 + 65536 would become 15 again, so the code has to be compared before
    // any narrowing.
    EXPECT_FALSE(read.matches(15 + 65536, optShift));
    EXPECT_FALSE(read.matches(-1, optShift));
    // The voice key is Right Alt itself and stores no modifiers, so it matches with flags of 0.
    EXPECT_TRUE(KeyCombo::defaultVoice().matches(61, 0));
}

TEST(KeyComboEvents, HeldKeysAndRecordedCombinations) {
    using T = KeyEvent::Type;
    // Builds an event without characters unless they are given, as for modifier and function keys.
    auto ev = [](T type, std::uint16_t code, std::uint64_t flags, std::optional<QString> chars = std::nullopt) {
        KeyEvent e;
        e.type = type;
        e.keyCode = code;
        e.flags = flags;
        e.charactersIgnoringModifiers = chars;
        return e;
    };
    // A modifier reports press and release with the same event type. Its own flag tells them
    // apart: code 61 without the alternate flag is a release and gives no key.
    EXPECT_FALSE(KeyCombo::fromHeldKeyEvent(ev(T::flagsChanged, 61, 0)));
    EXPECT_EQ(KeyCombo::fromHeldKeyEvent(ev(T::flagsChanged, 61, EventFlags::alternate)), KeyCombo::defaultVoice());
    EXPECT_EQ(KeyCombo::fromHeldKeyEvent(ev(T::keyDown, 105, 0)), (KeyCombo{105, {}, "F13"}));
    EXPECT_FALSE(KeyCombo::fromHeldKeyEvent(ev(T::keyUp, 105, 0)));
    // An ordinary letter cannot serve as a held key, and neither can Caps Lock in the next check.
    EXPECT_FALSE(KeyCombo::fromHeldKeyEvent(ev(T::keyDown, 0, 0, QString("a"))));
    EXPECT_FALSE(KeyCombo::fromHeldKeyEvent(ev(T::flagsChanged, 57, EventFlags::alphaShift)));
    // fn has a held flag of its own; it must be down.
    EXPECT_FALSE(KeyCombo::fromHeldKeyEvent(ev(T::flagsChanged, 63, EventFlags::alternate)));
    EXPECT_EQ(KeyCombo::fromHeldKeyEvent(ev(T::flagsChanged, 63, EventFlags::secondaryFn)),
              (KeyCombo{63, {}, "Fn"}));

    const std::uint64_t optShift = EventFlags::alternate | EventFlags::shift;
    // The Caps Lock flag is dropped and the letter is put in upper case, so the result equals the
    // default down to its label.
    EXPECT_EQ(KeyCombo::fromEvent(ev(T::keyDown, 15, optShift | EventFlags::alphaShift, QString("r"))),
              KeyCombo::defaultRead());
    // The bits are Super 1, Alt 2, Shift 4 and Ctrl 8, so Ctrl with Super is 8 + 1 = 9. The label
    // lists Ctrl first, whatever the order of the bits.
    EXPECT_EQ(KeyCombo::fromEvent(ev(T::keyDown, 49, EventFlags::command | EventFlags::control, QString(" "))),
              (KeyCombo{49, Mods{9}, "Ctrl+Super+Space"}));
    EXPECT_EQ(KeyCombo::fromEvent(ev(T::keyDown, 96, 0)), (KeyCombo{96, {}, "F5"}));
    // Code 0 has no fixed name, so without characters there is nothing to call the key and no
    // combination is made. F5 above needs no characters because its code names it.
    EXPECT_FALSE(KeyCombo::fromEvent(ev(T::keyDown, 0, optShift)));
    EXPECT_FALSE(KeyCombo::fromEvent(ev(T::keyDown, 0, 0, QString(""))));
}

TEST(KeyComboTables, HoldableKeysHeldFlagsAndLegacyNames) {
    const auto& keys = KeyCombo::holdableKeys();
    ASSERT_EQ(keys.size(), 18u);
    std::vector<std::uint16_t> codes;
    for (const auto& k : keys) codes.push_back(k.first);
    // The order is part of the check, and the label checks that follow index into it: position 3
    // is code 60, position 8 is 63 and position 16 is 90.
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{54, 55, 56, 60, 58, 61, 59, 62, 63, 105, 107, 113, 106, 64, 79, 80, 90, 110}));
    EXPECT_EQ(keys[3].second, "Right Shift");
    EXPECT_EQ(keys[8].second, "Fn");
    EXPECT_EQ(keys[16].second, "F20");

    // Caps Lock counts as a modifier yet has no held flag and no holdable label, so isModifier()
    // alone does not tell whether a key can be held.
    const KeyCombo caps{57, {}, "⇪"};
    EXPECT_TRUE(caps.isModifier());
    EXPECT_EQ(caps.heldFlag(), 0u);
    EXPECT_FALSE(KeyCombo::holdableLabel(57));
    // The left and right keys of a pair share one flag, for example 54 and 55 both give 0x100000.
    // The flag tells the kind of modifier and the key code tells the side. Codes 53 and 64 are not
    // modifiers and give 0.
    const std::pair<std::uint16_t, std::uint64_t> flags[] = {
        {54, 0x100000}, {55, 0x100000}, {56, 0x20000}, {58, 0x80000}, {59, 0x40000},
        {60, 0x20000},  {61, 0x80000},  {62, 0x40000}, {63, 0x800000}, {53, 0}, {64, 0}};
    for (auto [code, flag] : flags) EXPECT_EQ((KeyCombo{code, {}, ""}.heldFlag()), flag) << code;
    EXPECT_FALSE((KeyCombo{53, {}, ""}.isModifier()));
    EXPECT_TRUE((KeyCombo{54, {}, ""}.isModifier()));

    EXPECT_EQ(KeyCombo::fromLegacyName("rightCommand"), (KeyCombo{54, {}, "Right Super"}));
    EXPECT_EQ(KeyCombo::fromLegacyName("rightControl"), (KeyCombo{62, {}, "Right Ctrl"}));
    EXPECT_EQ(KeyCombo::fromLegacyName("f13"), (KeyCombo{105, {}, "F13"}));
    // Older names are matched exactly, including case. An unknown or empty name gives the default
    // voice key instead of a failure, and "rightOption" names that same key.
    for (const char* other : {"rightOption", "RightCommand", "F13", ""})
        EXPECT_EQ(KeyCombo::fromLegacyName(other), KeyCombo::defaultVoice()) << other;
}

TEST(KeyComboDisplay, KeyNamesAndModifierSymbols) {
    struct Case {
        std::uint16_t code;
        std::optional<QString> chars;
        std::optional<QString> name;
    };
    // Some codes have a fixed name, such as 49 for Space; other keys are named by their character.
    // The characters 0xF704 to 0xF726 stand for F1 to F35, so 0xF704 + 34 = 0xF726 is F35 and
    // 0xF727 gives no name. Blank, control and line-separator characters give none either. The
    // emoji takes two UTF-16 units but is still one character, so a length check on the string
    // would wrongly refuse it.
    const Case cases[] = {
        {105, std::nullopt, "F13"},
        {122, QString(QChar(0xF704)), "F1"},
        {200, QString(QChar(0xF726)), "F35"},
        {51, std::nullopt, "Backspace"},
        {49, QString(" "), "Space"},
        {0, QString("a"), "A"},
        {10, QString("§"), "§"},
        {20, QString("ß"), "ß"},  // a key is named by one character, not "SS"
        {0, std::nullopt, std::nullopt},
        {0, QString(""), std::nullopt},
        {0, QString("\x01"), std::nullopt},
        {0, QString(" "), std::nullopt},
        {0, QString("\n"), std::nullopt},
        {0, QString(QChar(0x2028)), std::nullopt},
        {0, QString(QChar(0xF700)), std::nullopt},
        {0, QString(QChar(0xF8FF)), std::nullopt},
        {0, QString(QChar(0xF727)), std::nullopt},
        {0, QString::fromUcs4(U"😀"), "😀"},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyCombo::keyName(c.code, c.chars), c.name) << c.code;

    EXPECT_EQ(KeyCombo::modifierSymbols(Mods{15}), (QStringList{"Ctrl", "Alt", "Shift", "Super"}));
    // 5 is 4 + 1, Shift and Super. The names come in display order, not in the order of the bits.
    EXPECT_EQ(KeyCombo::modifierSymbols(Mods{5}), (QStringList{"Shift", "Super"}));
    EXPECT_TRUE(KeyCombo::modifierSymbols(Mods{}).isEmpty());
    // The first four flags are the modifiers and add up to 15. The last two, one of them the held
    // flag of fn, add nothing.
    EXPECT_EQ(KeyCombo::modsFromFlags(0x100000 | 0x80000 | 0x20000 | 0x40000 | 0x10000 | 0x800000), Mods{15});
    EXPECT_EQ(KeyCombo::modsFromFlags(0x10000 | 0x200000), Mods{0});
}

TEST(KeyCodesTable, MacCodesAndKeysyms) {
    // Each pair is checked in both directions, so a symbol listed here must lead back to the same
    // code.
    const std::pair<std::uint16_t, KeyCodes::KeySym> pairs[] = {
        {0, XK_a},         {15, XK_r},       {36, XK_Return},   {49, XK_space},    {51, XK_BackSpace},
        {117, XK_Delete},  {53, XK_Escape},  {54, XK_Super_R},  {55, XK_Super_L},  {58, XK_Alt_L},
        {61, XK_Alt_R},    {59, XK_Control_L}, {62, XK_Control_R}, {56, XK_Shift_L}, {60, XK_Shift_R},
        {57, XK_Caps_Lock}, {122, XK_F1},    {105, XK_F13},     {90, XK_F20},      {123, XK_Left},
        {126, XK_Up},      {116, XK_Prior},  {121, XK_Next},    {114, XK_Insert},  {76, XK_KP_Enter},
        {82, XK_KP_0},     {50, XK_grave},   {42, XK_backslash},
    };
    for (auto [code, sym] : pairs) {
        EXPECT_EQ(KeyCodes::keysym(code), sym) << code;
        EXPECT_EQ(KeyCodes::macKeyCode(sym), code) << code;
    }
    // Every holdable key but fn can be grabbed, and each maps back to itself.
    for (const auto& [code, label] : KeyCombo::holdableKeys()) {
        if (code == 63) {
            EXPECT_FALSE(KeyCodes::keysym(code));
            continue;
        }
        auto sym = KeyCodes::keysym(code);
        // Stops the test before the empty result would be dereferenced in the next line.
        ASSERT_TRUE(sym) << label.toStdString();
        EXPECT_EQ(KeyCodes::macKeyCode(*sym), code);
    }
    // Symbols the same keys report in other states.
    EXPECT_EQ(KeyCodes::macKeyCode(XK_R), 15);
    // Several symbols can lead to one code, since Shift or Num Lock changes what a key reports:
    // the 1 key gives an exclamation mark, and the keypad's 1 gives End. The way from code to
    // symbol has a single answer.
    EXPECT_EQ(KeyCodes::macKeyCode(XK_exclam), 18);
    EXPECT_EQ(KeyCodes::macKeyCode(XK_ISO_Level3_Shift), 61);
    EXPECT_EQ(KeyCodes::macKeyCode(XK_ISO_Left_Tab), 48);
    EXPECT_EQ(KeyCodes::macKeyCode(XK_KP_End), 83);
    EXPECT_FALSE(KeyCodes::macKeyCode(0x1234567));
    EXPECT_FALSE(KeyCodes::keysym(52));
}

TEST(KeyCodesTable, ModifierMapping) {
    const KeyCodes::X11Masks m;
    const unsigned all = m.shift | m.control | m.alt | m.super;
    // Num Lock has no matching flag and disappears, while the lock bit becomes alphaShift.
    EXPECT_EQ(KeyCodes::flagsFromState(all | m.lock | m.numLock),
              EventFlags::shift | EventFlags::control | EventFlags::alternate | EventFlags::command |
                  EventFlags::alphaShift);
    // The way back leaves alphaShift out, so Caps Lock does not survive a round trip through both
    // functions.
    EXPECT_EQ(KeyCodes::stateFromFlags(EventFlags::command | EventFlags::alternate | EventFlags::alphaShift),
              m.super | m.alt);
    EXPECT_EQ(KeyCombo::modsFromFlags(KeyCodes::flagsFromState(m.alt | m.shift)), KeyCombo::defaultRead().mods);
    KeyCodes::X11Masks custom;
    // Modifier bits can be assigned differently on each X server, so the masks are passed in. With
    // Super moved to bit 7, bit 6 no longer means anything.
    custom.super = 1u << 7;  // Mod5
    EXPECT_EQ(KeyCodes::flagsFromState(1u << 7, custom), EventFlags::command);
    EXPECT_EQ(KeyCodes::flagsFromState(1u << 6, custom), 0u);
    // X11 gives the state before the modifier's own change.
    EXPECT_EQ(KeyCodes::flagsAfterModifierKey(0, 61, true), EventFlags::alternate);
    // On release the state still contains Alt, so the key's own flag has to be taken out, which
    // leaves Shift. On press it has to be added, as in the check above.
    EXPECT_EQ(KeyCodes::flagsAfterModifierKey(m.alt | m.shift, 61, false), EventFlags::shift);
    // Caps Lock has no held flag, so pressing it leaves the other flags as they were.
    EXPECT_EQ(KeyCodes::flagsAfterModifierKey(m.shift, 57, true), EventFlags::shift);
    EXPECT_EQ(KeyCodes::syntheticCopy().keysym, static_cast<KeyCodes::KeySym>(XK_c));
    EXPECT_EQ(KeyCodes::syntheticCopy().state, m.control);
    EXPECT_EQ(KeyCodes::syntheticPaste().keysym, static_cast<KeyCodes::KeySym>(XK_v));
}

TEST(ReadingHighlightColours, PresetsResolveAndHexForms) {
    const auto& presets = ReadingHighlight::presets();
    ASSERT_EQ(presets.size(), 6u);
    EXPECT_EQ(ReadingHighlight::defaultHighlight().id, "green");
    EXPECT_EQ(ReadingHighlight::defaultHighlight().color, kHighlightBG());
    EXPECT_EQ(presets[5].color, kGlowViolet());
    // The colours are in the order of presets(), so moving a preset means moving its entry here
    // too.
    const char* hexes[] = {"#d6f344", "#ffdd4a", "#ffab5c", "#ff8fc8", "#7cc2ff", "#7a5cff"};
    std::set<QString> ids;
    for (size_t i = 0; i < presets.size(); ++i) {
        ids.insert(presets[i].id);
        EXPECT_EQ(ReadingHighlight::hexString(presets[i].color), hexes[i]);
        EXPECT_EQ(presets[i].color.a, 1.0);
        EXPECT_TRUE(presets[i].isPreset());
        // A preset goes both ways: its id resolves to the whole preset, and its colour is stored
        // as that id, not as hex.
        EXPECT_EQ(ReadingHighlight::resolve(presets[i].id), presets[i]);
        EXPECT_EQ(ReadingHighlight::stored(presets[i].color), presets[i].id);
    }
    EXPECT_EQ(ids.size(), 6u);

    struct Case {
        const char* text;
        QString id;
    };
    // Text that is neither a preset id nor a # with six hex digits resolves to green. Ids are
    // case-sensitive, so "Green" gets there through the fallback, while hex digits are put in
    // lower case. "#+abcde" has the right length, but a number parser may accept its sign, so each
    // character has to be a digit.
    const Case cases[] = {{"plaid", "green"},   {"#ABCDEF", "#abcdef"}, {"#abcde", "green"},
                          {"abcdefg", "green"}, {"#abcdeg", "green"},   {"#+abcde", "green"},
                          {"#d6f344", "#d6f344"}, {"", "green"},       {"Green", "green"}};
    for (const Case& c : cases) EXPECT_EQ(ReadingHighlight::resolve(c.text).id, c.id) << c.text;
    EXPECT_EQ(ReadingHighlight::resolve("#ABCDEF").color, RGBAColor::bytes(0xab, 0xcd, 0xef));
    EXPECT_FALSE(ReadingHighlight::resolve("#ABCDEF").isPreset());
    // A custom colour equal to a preset's is still a custom id; stored() folds it.
    EXPECT_FALSE(ReadingHighlight::resolve("#d6f344").isPreset());
    EXPECT_EQ(ReadingHighlight::stored(RGBAColor::bytes(0xd6, 0xf3, 0x44)), "green");
    // Each channel takes two digits: 1 becomes 01 and 254 becomes fe.
    EXPECT_EQ(ReadingHighlight::stored(RGBAColor::bytes(1, 2, 254)), "#0102fe");
    // Channels are clamped to 0 to 1 before conversion: -0.5 gives 00 and 1.7 gives ff. 0.5 * 255
    // = 127.5 is rounded up to 128, which is 80.
    EXPECT_EQ(ReadingHighlight::hexString(RGBAColor{-0.5, 1.7, 0.5, 1}), "#00ff80");
}

TEST(ReadingHighlightColours, InkContrastAndWash) {
    for (const ReadingHighlight& p : ReadingHighlight::presets()) {
        EXPECT_EQ(p.ink(), (RGBAColor{0, 0, 0, 1})) << p.id.toStdString();
        EXPECT_GE(ReadingHighlight::contrast(p.color, p.ink()), 4.5) << p.id.toStdString();
        EXPECT_EQ(p.sentenceWash(), p.color.withAlpha(0.14));
    }
    // The presets above all take black ink, so a dark colour is needed to reach the white one.
    const ReadingHighlight navy{"#000080", RGBAColor::bytes(0, 0, 128)};
    EXPECT_EQ(navy.ink(), (RGBAColor{1, 1, 1, 1}));
    const RGBAColor violet = kGlowViolet();
    // Violet is the close case: black reaches about 4.8 and white about 4.4. A small change to
    // this colour could turn its ink white and fail the preset loop above.
    EXPECT_NEAR(ReadingHighlight::contrast(violet, {0, 0, 0, 1}), 4.8, 0.05);
    EXPECT_NEAR(ReadingHighlight::contrast(violet, {1, 1, 1, 1}), 4.4, 0.05);
    // White against black is the top of the scale: (1 + 0.05) / (0 + 0.05) = 21.
    EXPECT_DOUBLE_EQ(ReadingHighlight::contrast({1, 1, 1, 1}, {0, 0, 0, 1}), 21.0);
}

TEST(HaloWorkingStyles, RawValues) {
    EXPECT_EQ(HaloWorkingStyles::allCases.size(), 3u);
    // The names are in the order of allCases and are the text found in the settings file, so
    // renaming one would make saved settings unreadable.
    const char* names[] = {"spinner", "sweep", "off"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(HaloWorkingStyles::rawValue(HaloWorkingStyles::allCases[i]), names[i]);
        EXPECT_EQ(HaloWorkingStyles::fromRaw(names[i]), HaloWorkingStyles::allCases[i]);
    }
    // An unknown name or one in another case gives no value, and the caller picks the fallback.
    EXPECT_FALSE(HaloWorkingStyles::fromRaw("confetti"));
    EXPECT_FALSE(HaloWorkingStyles::fromRaw("Spinner"));
}

TEST(KeyComboLabels, LinuxNamesForNewAndOlderLabelsInEachInterfaceLanguage) {
    struct Case {
        KeyCombo combo;
        const char* en;
        const char* ko;
        const char* es;
    };
    // Labels are translated when shown, and the stored text stays as it was saved. Symbols from
    // older labels come out as the same words as new ones. In "Ctrl++" the last plus is the key,
    // so splitting at each plus sign would lose it. "Right " has no key after the side and is
    // shown unchanged in all three languages.
    const Case cases[] = {
        {KeyCombo::defaultVoice(), "Right Alt", "오른쪽 Alt", "Alt derecha"},
        {KeyCombo::defaultRead(), "Alt+Shift+R", "Alt+Shift+R", "Alt+Mayús+R"},
        {{61, {}, "Right ⌥"}, "Right Alt", "오른쪽 Alt", "Alt derecha"},  // saved by an older version
        {{54, {}, "Right ⌘"}, "Right Super", "오른쪽 Super", "Super derecha"},
        {{56, {}, "Left ⇧"}, "Left Shift", "왼쪽 Shift", "Mayús izquierda"},
        {{15, Mods{6}, "⌥⇧R"}, "Alt+Shift+R", "Alt+Shift+R", "Alt+Mayús+R"},
        {{49, Mods{9}, "⌃⌘Space"}, "Ctrl+Super+Space", "Ctrl+Super+스페이스", "Ctrl+Super+Espacio"},
        {{36, Mods{8}, "⌃↩"}, "Ctrl+Enter", "Ctrl+Enter", "Ctrl+Enter"},
        {{24, Mods{8}, "Ctrl++"}, "Ctrl++", "Ctrl++", "Ctrl++"},  // the plus key itself
        {{63, {}, "fn"}, "Fn", "Fn", "Fn"},
        {{110, {}, "Menu"}, "Menu", "Menu", "Menu"},
        {{61, {}, "Right "}, "Right ", "Right ", "Right "},  // a damaged label shows as it is, once
    };
    for (const char* language : {"en", "ko", "es"}) {
        // The interface language is shared by the whole process, so it is set before each round
        // and put back to English after the loop for the checks that follow.
        L10n::use(AppLanguage::resolve(QString::fromLatin1(language)));
        for (const Case& c : cases) {
            // Both "en" and "es" start with e, so the second letter has to be checked as well.
            const char* want = language[0] == 'e' && language[1] == 'n' ? c.en : language[0] == 'k' ? c.ko : c.es;
            EXPECT_EQ(c.combo.displayLabel(), QString::fromUtf8(want)) << language << " " << c.combo.label.toStdString();
        }
    }
    L10n::use(AppLanguage::english);
    EXPECT_EQ((KeyCombo{40, Mods{10}, "Ctrl+Alt+K"}.keyPart()), "K");
    // The key is found behind the older symbols as well as behind the written names.
    EXPECT_EQ((KeyCombo{40, Mods{10}, "⌃⌥K"}.keyPart()), "K");
    EXPECT_EQ((KeyCombo{40, Mods{10}, "Ctrl+Alt+K"}.caps()), (QStringList{"Ctrl", "Alt", "K"}));
}

TEST(PhysicalKeys, EveryStoredCodeOfTheKeysymTableHasOnePlaceAndBack) {
    std::set<QString> names;
    // Codes without a place on the keyboard are skipped. For the rest, a name that is already in
    // the set means two codes share one key, and storedCode() could then lead back to only one of
    // them.
    for (std::uint16_t code = 0; code < 128; ++code) {
        const QString name = PhysicalKeys::keyName(code);
        if (name.isEmpty()) continue;
        EXPECT_TRUE(names.insert(name).second) << "two codes at " << name.toStdString();
        EXPECT_EQ(PhysicalKeys::storedCode(name), std::optional<std::uint16_t>(code)) << name.toStdString();
    }
    // The keys a layout moves its letters over stay where they are.
    EXPECT_EQ(PhysicalKeys::keyName(16), "AD06");  // Y on a US keyboard, Z on a German one
    EXPECT_EQ(PhysicalKeys::keyName(6), "AB01");
    EXPECT_EQ(PhysicalKeys::keyName(10), "LSGT");  // the ISO key left of Z is its own key
    EXPECT_EQ(PhysicalKeys::keyName(50), "TLDE");
    EXPECT_EQ(PhysicalKeys::keyName(62), "RCTL");
    EXPECT_EQ(PhysicalKeys::keyName(54), "RWIN");
    EXPECT_EQ(PhysicalKeys::keyName(110), "COMP");
    EXPECT_TRUE(PhysicalKeys::keyName(63).isEmpty());  // fn has no X key
    EXPECT_FALSE(PhysicalKeys::storedCode("XXXX"));
    EXPECT_EQ(PhysicalKeys::keysymText(XK_udiaeresis), "ü");
    EXPECT_EQ(PhysicalKeys::keysymText(XK_Cyrillic_ka), "к");
    EXPECT_EQ(PhysicalKeys::keysymText(XK_ssharp), "ß");
    // A modifier types nothing, so its text is empty.
    EXPECT_EQ(PhysicalKeys::keysymText(XK_Shift_L), "");
}
