// The settings record: tolerant decoding, the full encoding and the values
// derived from it.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

#include "PrefsPrinting.h"
#include "core/Prefs.h"
#include "platform/files/UserDefaults.h"
#include "support/TempDir.h"

namespace {

// Records a failure if the text does not decode, then returns the defaults so that the caller's
// comparison still runs. ASSERT_TRUE cannot be used here because it returns without a value.
Prefs decoded(const char* text) {
    auto p = Prefs::decode(QByteArray(text));
    EXPECT_TRUE(p.has_value()) << text;
    return p.value_or(Prefs());
}

}  // namespace

TEST(PrefsRecord, DefaultsAreTheDocumentedOnes) {
    const Prefs p;
    EXPECT_EQ(p.voice, "bf_emma");
    EXPECT_EQ(p.speed, 1.0);
    EXPECT_TRUE(p.languages.empty());
    EXPECT_EQ(p.highlightColor, "green");
    // The older name and voiceKey below describe the same key, Right Alt with code 61. Changing
    // one default without the other would make them disagree.
    EXPECT_EQ(p.dictationHotkey, "rightOption");
    EXPECT_EQ(p.dictationLanguage, "en");
    EXPECT_EQ(p.workingIndicator, HaloWorkingStyle::spinner);
    // A new record has nothing to migrate, so it starts out marked as done.
    EXPECT_TRUE(p.liveTypingMigrated);
    EXPECT_EQ(p.readShortcut, (KeyCombo{15, KeyCombo::Mods{6}, "Alt+Shift+R"}));
    EXPECT_EQ(p.voiceKey, (KeyCombo{61, KeyCombo::Mods{0}, "Right Alt"}));
    EXPECT_TRUE(p.showInDock && p.renderMarkdown && p.followAlong && p.dictationEnabled && p.removeFillers &&
                p.separateShortcuts && p.halo);
    EXPECT_FALSE(p.oneVoiceForMixes || p.hasSeenWelcome || p.onboardingDone || p.languagesConfirmed ||
                 p.toggleDictation || p.keepTranscriptOnClipboard || p.liveTyping);
}

TEST(PrefsRecord, TolerantDecoding) {
    // Each case lists just what differs from the defaults. Because the whole record is compared, a
    // bad value that disturbed some other field would show as well.
    struct Case {
        const char* json;
        std::function<void(Prefs&)> expected;  // applied to Prefs()
    };
    // A value of the wrong type, or null, leaves that one field at its default: "halo": 0 does not
    // become false. Missing onboarding flags follow the one before: onboardingDone takes
    // hasSeenWelcome, and languagesConfirmed takes onboardingDone. So hasSeenWelcome alone sets
    // all three, but with "onboardingDone": false the last two stay false. A value of "yes" counts
    // as missing.
    const Case cases[] = {
        {"{}", [](Prefs&) {}},
        {R"({"someFutureKey": 3, "speed": 1.2})", [](Prefs& p) { p.speed = 1.2; }},
        {R"({"speed": "fast", "removeFillers": false})", [](Prefs& p) { p.removeFillers = false; }},
        {R"({"speed": 2})", [](Prefs& p) { p.speed = 2.0; }},
        {R"({"voice": null, "halo": null, "languages": null})", [](Prefs&) {}},
        {R"({"halo": 0, "showInDock": "false", "voice": 7, "textScale": true})", [](Prefs&) {}},
        {R"({"followAlong": false})", [](Prefs& p) { p.followAlong = false; }},
        {R"({"highlightColor": "plaid"})", [](Prefs&) {}},
        {R"({"highlightColor": 12})", [](Prefs&) {}},
        {R"({"highlightColor": "violet"})", [](Prefs& p) { p.highlightColor = "violet"; }},
        {R"({"highlightColor": "#ABCDEF"})", [](Prefs& p) { p.highlightColor = "#abcdef"; }},
        {R"({"highlightColor": "Yellow"})", [](Prefs&) {}},
        {R"({"hasSeenWelcome": true})",
         [](Prefs& p) { p.hasSeenWelcome = p.onboardingDone = p.languagesConfirmed = true; }},
        {R"({"hasSeenWelcome": true, "onboardingDone": false})", [](Prefs& p) { p.hasSeenWelcome = true; }},
        {R"({"onboardingDone": true, "languagesConfirmed": "yes"})",
         [](Prefs& p) { p.onboardingDone = p.languagesConfirmed = true; }},
        {R"({"dictationHotkey": "rightCommand"})",
         [](Prefs& p) {
             // Without a voiceKey in the file, the older name chooses the key: rightCommand gives
             // code 54.
             p.dictationHotkey = "rightCommand";
             p.voiceKey = {54, {}, "Right Super"};
         }},
        {R"({"dictationHotkey": "rightCommand", "voiceKey": {"keyCode": 105, "mods": 0, "label": "F13"}})",
         [](Prefs& p) {
             // A voiceKey that decodes wins over the older name, which is still kept in its own
             // field.
             p.dictationHotkey = "rightCommand";
             p.voiceKey = {105, {}, "F13"};
         }},
        {R"({"dictationHotkey": "f13", "voiceKey": {"keyCode": 105, "mods": 0}})",
         [](Prefs& p) {
             // This voiceKey has no label and does not decode, so the key comes from the older
             // name "f13".
             p.dictationHotkey = "f13";
             p.voiceKey = {105, {}, "F13"};
         }},
        {R"({"readShortcut": {"keyCode": 70000, "mods": 6, "label": "x"}})", [](Prefs&) {}},
        {R"({"readShortcut": {"keyCode": 1, "mods": 9, "label": "⌃⌘S"}})",
         [](Prefs& p) { p.readShortcut = {1, KeyCombo::Mods{9}, "⌃⌘S"}; }},
        {R"({"workingIndicator": "sweep"})", [](Prefs& p) { p.workingIndicator = HaloWorkingStyle::sweep; }},
        {R"({"workingIndicator": "confetti"})", [](Prefs&) {}},
        {R"({"languages": [{"code": "en-GB", "provider": "kokoro", "voice": "bf_emma"},
                           {"code": "ko-KR", "provider": "supertonic", "voice": "st_ko_F3", "extra": 1}]})",
         [](Prefs& p) {
             // The unknown "extra" member of the second entry is ignored and does not cause the
             // entry to be dropped.
             p.languages = {{"en-GB", Provider::kokoro, "bf_emma"}, {"ko-KR", Provider::supertonic, "st_ko_F3"}};
         }},
        // A reading language that does not decode is dropped alone.
        {R"({"languages": [{"code": "en-GB", "provider": "kokoro", "voice": "bf_emma"},
                           {"code": "ja-JP", "provider": "espeak", "voice": "x"}]})",
         [](Prefs& p) { p.languages = {{"en-GB", Provider::kokoro, "bf_emma"}}; }},
        {R"({"languages": [{"code": "en-GB", "provider": "Kokoro", "voice": "bf_emma"}]})", [](Prefs&) {}},
        {R"({"languages": [{"code": "en-GB", "voice": "bf_emma"}]})", [](Prefs&) {}},
        {R"({"languages": {"code": "en-GB"}})", [](Prefs&) {}},
        {R"({"vocabularyEntries": [{"term": "Quorline", "say": "kwor line", "lang": ""}]})",
         [](Prefs& p) { p.vocabularyEntries = {{"Quorline", "kwor line", ""}}; }},
        // An entry that does not decode is dropped alone.
        {R"({"vocabularyEntries": [{"term": "A", "say": "", "lang": ""}, {"term": "B", "say": ""}]})",
         [](Prefs& p) { p.vocabularyEntries = {{"A", "", ""}}; }},
        // Live typing is switched off once for several dictation languages.
        {R"({"liveTyping": true, "languages": [{"code": "en-GB", "provider": "kokoro", "voice": "bf_emma"},
             {"code": "ko-KR", "provider": "apple", "voice": "k"}]})",
         [](Prefs& p) {
             // liveTyping stays at false here: en and ko are two dictation languages, and the file
             // has no mark that the switch was already made.
             p.languages = {{"en-GB", Provider::kokoro, "bf_emma"}, {"ko-KR", Provider::apple, "k"}};
         }},
        {R"({"liveTyping": true, "liveTypingMigrated": true, "languages": [
             {"code": "en-GB", "provider": "kokoro", "voice": "bf_emma"}, {"code": "ko-KR", "provider": "apple", "voice": "k"}]})",
         [](Prefs& p) {
             // With the mark in the file, live typing stays on although there are two dictation
             // languages, so a user who turned it back on keeps it.
             p.liveTyping = true;
             p.languages = {{"en-GB", Provider::kokoro, "bf_emma"}, {"ko-KR", Provider::apple, "k"}};
         }},
        {R"({"liveTyping": true, "liveTypingMigrated": false, "languages": [
             {"code": "en-GB", "provider": "kokoro", "voice": "bf_emma"}, {"code": "en-US", "provider": "kokoro", "voice": "af_bella"}]})",
         [](Prefs& p) {
             // en-GB and en-US are both en for dictation, so this counts as one language and live
             // typing stays on.
             p.liveTyping = true;
             p.languages = {{"en-GB", Provider::kokoro, "bf_emma"}, {"en-US", Provider::kokoro, "af_bella"}};
         }},
        {R"({"liveTypingMigrated": false})", [](Prefs&) {}},
        // Not an object: the defaults.
        {"[1, 2]", [](Prefs&) {}},
        {"\"text\"", [](Prefs&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Prefs expected;
        c.expected(expected);
        Prefs got = decoded(c.json);
        EXPECT_EQ(got, expected);
        // The mark is set after each decode, even when the file says false. Once the record is
        // saved, the switch is not made again.
        EXPECT_TRUE(got.liveTypingMigrated);
    }
}

TEST(PrefsRecord, TextThatIsNotJsonDoesNotDecode) {
    // These differ from "[1, 2]" above, which is valid JSON and gives the defaults. Here nothing
    // is returned, so a caller can tell a damaged file from an odd one. A trailing comma, a second
    // value after the first and a byte that is not UTF-8 all count as damage.
    for (const char* text : {"", "{", "not json", "{\"speed\": 1.0,}", "{} {}", "{\"voice\": \"\xff\"}"})
        EXPECT_FALSE(Prefs::decode(QByteArray(text)).has_value()) << text;
}

TEST(PrefsRecord, EncodingWritesEveryKeyAndReadsBackTheSameRecord) {
    // A field missing from either direction would come back at its default, so values are set away
    // from it: a lost speed would read 1.0, not 1.5.
    Prefs p;
    p.voice = "af_heart";
    p.speed = 1.5;
    p.languages = {{"ja-JP", Provider::apple, "ja.voice"}, {"en-US", Provider::kokoro, "af_heart"}};
    p.showInDock = false;
    p.appearance = "dark";
    p.renderMarkdown = false;
    p.textScale = 1.3;
    p.followAlong = false;
    p.oneVoiceForMixes = true;
    p.panelOpacity = 0.5;
    p.highlightColor = "#123abc";
    p.panelFrame = "{{10, 20}, {300, 400}}";
    p.homeFrame = "{{0, 0}, {1, 1}}";
    p.hasSeenWelcome = p.triedRead = p.triedDictation = true;
    // Stays false after the round trip although hasSeenWelcome is true, because the key is written
    // and so is not derived on reading.
    p.onboardingDone = false;
    p.startedEarly = true;
    p.lastRunVersion = "1.2.3";
    p.acceptedTermsVersion = "7";
    p.acceptedTermsAt = "2024-05-01T10:00:00Z";
    p.naturalVoicesAdopted = true;
    p.languagesConfirmed = true;
    p.dictationEnabled = false;
    p.dictationHotkey = "f13";
    p.toggleDictation = true;
    p.dictationLanguage = "auto";
    p.removeFillers = false;
    p.keepTranscriptOnClipboard = true;
    p.separateShortcuts = false;
    p.readShortcut = {1, KeyCombo::Mods{10}, "⌃⌥S"};
    p.halo = false;
    p.workingIndicator = HaloWorkingStyle::off;
    // Japanese and English are two dictation languages, so this survives only because
    // liveTypingMigrated is written as true along with it.
    p.liveTyping = true;
    // The second term holds quotes and a backslash, which have to be escaped on writing and
    // restored on reading.
    p.vocabularyEntries = {{"Quorline", "kwor line", "en"}, {"\"quoted\\\"", "", ""}};
    p.vocabulary = "old\nlines";
    p.replacements = "a -> b\nc->d";
    // The older symbol in the label comes back as it was, since decoding does not rewrite labels.
    // The key also differs from dictationHotkey, which shows that the stored voiceKey is the one
    // used.
    p.voiceKey = {62, {}, "Right ⌃"};

    auto bytes = p.encode();
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(bytes->contains('\n'));  // compact
    auto back = Prefs::decode(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);

    // ordered_json keeps the keys in the order of the text; the plain json type would sort them
    // and hide a change of order.
    const auto keys = nlohmann::ordered_json::parse(bytes->toStdString());
    std::vector<std::string> order;
    for (const auto& item : keys.items()) order.push_back(item.key());
    // A new setting has to be added here at the place where encode() writes it.
    const std::vector<std::string> expectedOrder = {
        "voice", "speed", "languages", "showInDock", "appearance", "renderMarkdown", "textScale", "panelOpacity",
        "panelFrame", "homeFrame", "hasSeenWelcome", "triedRead", "triedDictation", "onboardingDone",
        "lastRunVersion", "acceptedTermsVersion", "acceptedTermsAt", "startedEarly", "naturalVoicesAdopted",
        "languagesConfirmed", "dictationEnabled", "dictationHotkey", "toggleDictation", "dictationLanguage",
        "removeFillers", "separateShortcuts", "readShortcut", "voiceKey", "halo", "workingIndicator", "liveTyping",
        "liveTypingMigrated", "keepTranscriptOnClipboard", "vocabularyEntries", "vocabulary", "replacements",
        "followAlong", "highlightColor", "oneVoiceForMixes"};
    EXPECT_EQ(order, expectedOrder);
    EXPECT_EQ(keys["readShortcut"].dump(), R"({"keyCode":1,"mods":10,"label":"⌃⌥S"})");
    EXPECT_EQ(keys["languages"][0].dump(), R"({"code":"ja-JP","provider":"apple","voice":"ja.voice"})");
    EXPECT_EQ(keys["vocabularyEntries"][0].dump(), R"({"term":"Quorline","say":"kwor line","lang":"en"})");

    // The defaults are written too, and read back as the defaults.
    auto defaults = Prefs().encode();
    ASSERT_TRUE(defaults);
    EXPECT_EQ(Prefs::decode(*defaults), Prefs());
}

TEST(PrefsRecord, NumbersJsonCannotHoldAreNotEncoded) {
    Prefs p;
    // The JSON library would write NaN as null, and null reads back as the default, so the value
    // would be lost without notice. encode() returns nothing instead.
    p.textScale = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(p.encode());
    // Back to a valid number, so that the next failure can come only from panelOpacity.
    p.textScale = 1.0;
    p.panelOpacity = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(p.encode());
}

TEST(PrefsRecord, DictationLanguagesFromTheReadingLanguages) {
    struct Case {
        std::vector<QString> codes;
        QStringList expected;
    };
    // Each code is cut at its first hyphen and put in lower case; empty ones are skipped and
    // repeats are dropped, keeping the first place. "ZH-Hans" and "zh-CN" give a single zh, then
    // ko follows. If nothing is left, the list is en, so it is not empty.
    const Case cases[] = {
        {{"en-GB", "en-US", "ja-JP"}, {"en", "ja"}},
        {{}, {"en"}},
        {{"", "K"}, {"k"}},
        {{"ZH-Hans", "zh-CN", "ko"}, {"zh", "ko"}},
        {{""}, {"en"}},
    };
    for (const Case& c : cases) {
        Prefs p;
        for (const QString& code : c.codes) p.languages.push_back({code, Provider::kokoro, "v"});
        EXPECT_EQ(p.dictationLanguages(), c.expected) << c.codes.size();
    }
}

TEST(PrefsRecord, VocabularyViews) {
    Prefs p;
    // The entries mix empty terms, empty pronunciations and three kinds of language, so that each
    // view below leaves out different ones.
    p.vocabularyEntries = {{"alpha", "", ""},      {"", "nothing", ""},     {"beta", "bay ta", "ko"},
                           {"gamma", "", "ko-KR"}, {"delta", "del ta", ""}, {"eps", "", "ko"}};
    EXPECT_EQ(p.vocabularyTerms(), (QStringList{"alpha", "beta", "gamma", "delta", "eps"}));
    // With a language given, entries for that exact language and entries without one are returned.
    // gamma is left out because ko-KR is not ko.
    EXPECT_EQ(p.vocabularyTerms("ko"), (QStringList{"alpha", "beta", "delta", "eps"}));
    // The comparison is case-sensitive, so KO matches just the entries without a language.
    EXPECT_EQ(p.vocabularyTerms("KO"), (QStringList{"alpha", "delta"}));
    // A pronunciation needs both a term and a spoken form, which leaves beta and delta.
    const std::vector<VocabEntry> said = {{"beta", "bay ta", "ko"}, {"delta", "del ta", ""}};
    EXPECT_EQ(p.pronunciations(), said);
}

TEST(PrefsRecord, ReplacementPairs) {
    Prefs p;
    p.replacements =
        "README -> Readme\n"
        "no arrow here\n"
        "a -> b -> c\n"
        " \t-> nothing before\n"
        "\n"
        "gone ->\n"
        "\ttabs\t->\t x \t\n"
        "cr -> keeps\r\n"
        "x->y";
    using Pair = std::pair<QString, QString>;
    // A line counts when it has exactly one arrow and some text before it, so "a -> b -> c" is
    // dropped. Nothing after the arrow is allowed and replaces the word with empty text, as for
    // "gone". Spaces and tabs around both sides are removed, but a carriage return stays part of
    // the replacement.
    const std::vector<Pair> expected = {
        {"README", "Readme"}, {"gone", ""}, {"tabs", "x"}, {"cr", "keeps\r"}, {"x", "y"}};
    EXPECT_EQ(p.replacementPairs(), expected);
}

TEST(PrefsRecord, DisplayLanguageFollowsTheSystemOnlyForAnUnconfirmedEnglishDefault) {
    // The system's language here is Korean, so following it shows.
    TempDir folder;
    auto defaults = std::make_shared<UserDefaults>(folder.file("languages.json"));
    defaults->set("AppleLanguages", nlohmann::json::array({"ko-KR"}));
    // The source of the system language is shared by the process, so the previous one is kept and
    // put back before the assertion, which would otherwise leave the test with the replacement
    // still in place.
    const auto previous = L10n::systemDefaults;
    L10n::systemDefaults = [defaults] { return defaults; };
    // The Korean cases below run after the source is put back, so they rely on system() keeping
    // the answer of this first call.
    const bool korean = AppLanguage::system() == AppLanguage::korean;
    L10n::systemDefaults = previous;
    ASSERT_TRUE(korean);

    struct Case {
        std::vector<QString> codes;
        bool onboardingDone, languagesConfirmed;
        AppLanguage expected;
    };
    // The system language is used when the list is empty, whatever the flags say, or when it holds
    // a single English entry and neither flag is set. Otherwise the first entry decides alone:
    // fr-FR has no interface language and gives English, although es-ES follows it.
    const Case cases[] = {
        {{}, true, true, AppLanguage::korean},
        {{"en-GB"}, false, false, AppLanguage::korean},
        {{"en-GB"}, true, false, AppLanguage::english},
        {{"en-GB"}, false, true, AppLanguage::english},
        {{"en-GB", "en-US"}, false, false, AppLanguage::english},
        {{"ja-JP"}, false, false, AppLanguage::japanese},
        {{"ja-JP", "en-GB"}, true, true, AppLanguage::japanese},
        {{"zh-Hant-TW"}, false, false, AppLanguage::chinese},
        {{"fr-FR", "es-ES"}, true, true, AppLanguage::english},
    };
    for (const Case& c : cases) {
        Prefs p;
        for (const QString& code : c.codes) p.languages.push_back({code, Provider::kokoro, "v"});
        p.onboardingDone = c.onboardingDone;
        p.languagesConfirmed = c.languagesConfirmed;
        // The first code is read only when there is one, since the first case has an empty list.
        EXPECT_EQ(p.displayLanguage(), c.expected) << (c.codes.empty() ? "none" : c.codes[0].toStdString());
    }
}
