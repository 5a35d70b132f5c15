// The settings store over real files in a temporary test home.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/Constants.h"
#include "core/Log.h"
#include "PrefsPrinting.h"
#include "core/PrefsStore.h"
#include "core/StorageNotice.h"
#include "PrefsStoreFixture.h"
#include "support/TempDir.h"

namespace {

// Gives the test program a temporary home and checks loading, repair, migration, saving and the
// choice of reading languages there. Google Test runs the environment's SetUp() before the first
// test, and the home's path travels through an environment variable. The fixture tests write
// settings text, load it, and compare the record and whether the load saved; the tests at the end
// call the language functions directly, with lambdas that record what they are asked. Voice facts
// are shared by the whole store, so a test sets them before the call that is to use them.
class TestHomeEnvironment : public ::testing::Environment {
public:
    // The folder has to exist before the variable can name it. This runs after static
    // initialization, so no static initializer may rely on the home.
    void SetUp() override {
        home_ = std::make_unique<TempDir>();
        qputenv("QUORLINE_TEST_HOME", home_->path().toLocal8Bit());
    }
    // The environment object lives until the program ends, so the temporary home is let go here,
    // as soon as the tests are done.
    void TearDown() override { home_.reset(); }
    // Reads the variable and not home_, so tests can call it without holding the environment
    // object.
    static QString path() { return QString::fromLocal8Bit(qgetenv("QUORLINE_TEST_HOME")); }

private:
    std::unique_ptr<TempDir> home_;
};
// Google Test takes ownership of the object, so nothing here may delete it. The variable exists so
// that the registration runs during static initialization, before the tests start.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TestHomeEnvironment);

}  // namespace

using prefstest::PrefsStoreTest;
using prefstest::fileJson;
using prefstest::kEnglish;
using prefstest::readAll;
using prefstest::writeFile;

// The expected paths are spelled out because the other tests go through these functions and would
// follow a changed layout without noticing.
TEST_F(PrefsStoreTest, LivesInTheTestHomesConfigFolder) {
    EXPECT_EQ(PrefsStore::dir(), TestHomeEnvironment::path() + "/config");
    EXPECT_EQ(PrefsStore::path(), TestHomeEnvironment::path() + "/config/config.json");
    EXPECT_EQ(PrefsStore::keptBadPath(), PrefsStore::path() + ".bad");
}

TEST_F(PrefsStoreTest, FreshInstallGetsOneLanguageFromTheVoiceAndSaves) {
    // A precondition: with a folder left by an earlier test, the load below would not be that of a
    // fresh install.
    ASSERT_FALSE(QFile::exists(PrefsStore::dir()));
    Prefs loaded = PrefsStore::load();
    Prefs expected;
    expected.languages = {{"en-GB", Provider::kokoro, "bf_emma"}};
    EXPECT_EQ(loaded, expected);
    ASSERT_TRUE(QFile::exists(PrefsStore::path()));
    // The second load finds the file the first one wrote, so this compares the stored record and
    // not the one built in memory.
    EXPECT_EQ(PrefsStore::load(), expected);
    EXPECT_EQ(PrefsStore::loadReadOnly(), expected);
}

TEST_F(PrefsStoreTest, TheFirstLanguageAsksTheVoiceFacts) {
    PrefsStore::VoiceFacts facts;
    // "en-US" is the answer for one voice only. Getting it below shows that the voice from the
    // file was passed on, since the default voice would give "en-GB".
    facts.languageForKokoroVoice = [](const QString& voice) {
        return voice == "af_heart" ? QStringLiteral("en-US") : QStringLiteral("en-GB");
    };
    PrefsStore::setVoiceFacts(facts);
    writeSettings(R"("voice": "af_heart")");
    Prefs p = PrefsStore::load();
    EXPECT_EQ(p.languages, (std::vector<LanguagePref>{{"en-US", Provider::kokoro, "af_heart"}}));
    EXPECT_TRUE(wasSaved());
}

// Each body is checked twice: once on the loaded record while the file is still as written, and
// once after a save and a new load. Loading alone must not rewrite a file just because a value was
// repaired.
TEST_F(PrefsStoreTest, RepairsStayInMemoryUntilTheNextSave) {
    struct Case {
        std::string body;
        std::function<void(const Prefs&)> verify;
    };
    // Speeds are not a plain range: 1.25 falls back to 1.0 although 1.0 and 2.25 are both
    // accepted. Appearance must match in case, so "Dark" becomes "system". A dictation language is
    // trimmed, lowered and cut to its first part, as " \tEN " and "en-US" both give "en", and an
    // empty one becomes "en". A key code of 0 brings back the default key.
    const Case cases[] = {
        {R"("speed": 1.25)", [](const Prefs& p) { EXPECT_EQ(p.speed, 1.0); }},
        {R"("speed": 2.25)", [](const Prefs& p) { EXPECT_EQ(p.speed, 2.25); }},
        {R"("speed": 1.0000001)", [](const Prefs& p) { EXPECT_EQ(p.speed, 1.0); }},
        {R"("appearance": "Dark")", [](const Prefs& p) { EXPECT_EQ(p.appearance, "system"); }},
        {R"("appearance": "light")", [](const Prefs& p) { EXPECT_EQ(p.appearance, "light"); }},
        {R"("voice": "")", [](const Prefs& p) { EXPECT_EQ(p.voice, "bf_emma"); }},
        {R"("dictationLanguage": " \tEN ")", [](const Prefs& p) { EXPECT_EQ(p.dictationLanguage, "en"); }},
        {R"("dictationLanguage": "en-US")", [](const Prefs& p) { EXPECT_EQ(p.dictationLanguage, "en"); }},
        {R"("dictationLanguage": "AUTO")", [](const Prefs& p) { EXPECT_EQ(p.dictationLanguage, "auto"); }},
        {R"("dictationLanguage": "")", [](const Prefs& p) { EXPECT_EQ(p.dictationLanguage, "en"); }},
        {R"("voiceKey": {"keyCode": 0, "mods": 0, "label": "A"})",
         [](const Prefs& p) { EXPECT_EQ(p.voiceKey, KeyCombo::defaultVoice()); }},
        {R"("voiceKey": {"keyCode": 105, "mods": 8, "label": "⌃F13"})",
         [](const Prefs& p) { EXPECT_EQ(p.voiceKey, (KeyCombo{105, KeyCombo::Mods{8}, "⌃F13"})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The fragment adds a reading language. Without one the load would save for that reason,
        // and wasSaved() would say nothing about the repair.
        writeSettings(std::string(kEnglish) + ", " + c.body);
        Prefs p = PrefsStore::load();
        c.verify(p);
        EXPECT_FALSE(wasSaved());
        PrefsStore::save(p);
        Prefs reloaded = PrefsStore::load();
        c.verify(reloaded);
        EXPECT_EQ(reloaded, p);
    }
}

// An entry without a code or without a voice is dropped, which here leaves none. The list then
// becomes the default, not a language derived from "af_heart", and unlike a missing list it causes
// no save.
TEST_F(PrefsStoreTest, LanguagesWithEmptyCodesBecomeTheDefaultWithoutASave) {
    writeSettings(R"("voice": "af_heart", "languages": [{"code": "", "provider": "kokoro", "voice": "af_heart"},
                     {"code": "", "provider": "apple", "voice": "x"}, {"code": "ja-JP", "provider": "apple", "voice": ""}])");
    Prefs p = PrefsStore::load();
    EXPECT_EQ(p.languages, (std::vector<LanguagePref>{{"en-GB", Provider::kokoro, "bf_emma"}}));
    EXPECT_FALSE(wasSaved());
}

TEST_F(PrefsStoreTest, OlderVocabularyLinesBecomeEntriesAndAreSaved) {
    writeSettings(std::string(kEnglish) + R"(, "vocabulary": " Quorline \n\n\tespeak\n  \t\n")");
    Prefs p = PrefsStore::load();
    // Lines are trimmed and blank ones dropped: the text has four lines, of which the second and
    // fourth are empty after trimming, so two entries remain.
    EXPECT_EQ(p.vocabularyEntries, (std::vector<VocabEntry>{{"Quorline", "", ""}, {"espeak", "", ""}}));
    EXPECT_TRUE(p.vocabulary.isEmpty());
    ASSERT_TRUE(wasSaved());
    EXPECT_EQ(fileJson()["vocabularyEntries"].size(), 2u);
    // The old field is emptied in the file as well, so the next load has no lines to convert a
    // second time.
    EXPECT_EQ(fileJson()["vocabulary"], "");

    // Entries already there win: the old lines stay as they are.
    writeSettings(std::string(kEnglish) +
                  R"(, "vocabulary": "old", "vocabularyEntries": [{"term": "new", "say": "", "lang": ""}])");
    p = PrefsStore::load();
    EXPECT_EQ(p.vocabulary, "old");
    // Adding the old line to the list would give two entries.
    EXPECT_EQ(p.vocabularyEntries.size(), 1u);
    EXPECT_FALSE(wasSaved());
}

TEST_F(PrefsStoreTest, ADictationLanguageWithoutAReadingLanguageGetsOne) {
    // The list is built to mislead a simple choice. The Korean voice with the highest number is a
    // novelty one and is passed over, two others tie at 2 so that the earlier wins, and "kok-IN"
    // begins with "ko" but is another language.
    const std::vector<PrefsStore::SystemVoice> systemVoices = {
        {"ko.novelty", "ko-KR", 3, true}, {"ko.low", "ko-KR", 1, false}, {"ko.good", "ko-KR", 2, false},
        {"ko.good2", "ko-KR", 2, false},  {"kok.voice", "kok-IN", 3, false}, {"ja.voice", "ja-JP", 3, false}};
    struct Case {
        const char* name;
        std::optional<std::pair<QString, QString>> cached;
        std::vector<PrefsStore::SystemVoice> voices;
        std::vector<LanguagePref> added;
    };
    // In the first case the system voices are present too, so the cached engine voice is shown to
    // win over them. The third keeps only the "kok-IN" and "ja-JP" voices, and nothing is added.
    const Case cases[] = {
        {"engine voice from the cache", std::make_pair(QString("ko-KR"), QString("km_test")), systemVoices,
         {{"ko-KR", Provider::kokoro, "km_test"}}},
        {"best installed system voice", std::nullopt, systemVoices, {{"ko-KR", Provider::apple, "ko.good"}}},
        {"no Korean voice at all", std::nullopt, {systemVoices[4], systemVoices[5]}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString askedPrefix;
        PrefsStore::VoiceFacts facts;
        facts.cachedKokoroVoice = [&](const QString& prefix) {
            askedPrefix = prefix;
            return c.cached;
        };
        facts.installedSystemVoices = [&] { return c.voices; };
        PrefsStore::setVoiceFacts(facts);
        writeSettings(std::string(kEnglish) + R"(, "dictationLanguage": " KO")");
        Prefs p = PrefsStore::load();
        // The file says " KO", so the value is trimmed and lowered before the cache is asked.
        EXPECT_EQ(askedPrefix, "ko");
        std::vector<LanguagePref> expected{{"en-GB", Provider::kokoro, "bf_emma"}};
        // The added language goes after the existing one, which keeps the reading language the
        // user already had in first place.
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(p.languages, expected);
        EXPECT_EQ(p.dictationLanguage, "ko");
        // This holds in the third case too, where no language was added.
        EXPECT_TRUE(wasSaved());
        EXPECT_EQ(PrefsStore::loadReadOnly(), p);
    }
    // A dictation language already read, or "auto", adds nothing and saves nothing.
    for (const char* lang : {"en", "auto"}) {
        // The English entry already covers "en", and "auto" names no language, so neither has a
        // voice to look for.
        writeSettings(std::string(kEnglish) + R"(, "dictationLanguage": ")" + lang + "\"");
        EXPECT_EQ(PrefsStore::load().languages.size(), 1u);
        EXPECT_FALSE(wasSaved()) << lang;
    }
}

TEST_F(PrefsStoreTest, KeysOfANewerVersionSurviveASave) {
    writeSettings(R"("someFutureKey": {"a": [1, 2]}, "speed": 1.5)");
    Prefs p = PrefsStore::load();  // saves: first language
    ASSERT_TRUE(wasSaved());
    EXPECT_EQ(p.speed, 1.5);
    auto j = fileJson();
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["someFutureKey"], nlohmann::json::parse(R"({"a": [1, 2]})"));
    // The file holds every known key plus the unknown one, 39 and 1. A field added to the stored
    // record changes this number.
    EXPECT_EQ(j.size(), 40u);
    p.speed = 2.0;
    PrefsStore::save(p);
    j = fileJson();
    EXPECT_EQ(j["speed"], 2.0);
    // The second save starts from the changed record, so the unknown key has to survive more than
    // the first rewrite.
    EXPECT_EQ(j["someFutureKey"], nlohmann::json::parse(R"({"a": [1, 2]})"));
    EXPECT_FALSE(QFile::exists(PrefsStore::keptBadPath()));
}

// The middle entry has a number where text belongs. It is dropped alone, its neighbours keep their
// order, and the next save writes the shorter list.
TEST_F(PrefsStoreTest, OneDamagedVocabularyEntryCostsOnlyItself) {
    writeSettings(std::string(kEnglish) +
                  R"(, "vocabularyEntries": [{"term": "Quorline", "say": "", "lang": ""}, {"term": 5},
                      {"term": "SoundTouch", "say": "sound touch", "lang": "en"}])");
    Prefs p = PrefsStore::load();
    ASSERT_EQ(p.vocabularyEntries.size(), 2u);
    EXPECT_EQ(p.vocabularyEntries[0].term, "Quorline");
    EXPECT_EQ(p.vocabularyEntries[1].term, "SoundTouch");
    PrefsStore::save(p);
    EXPECT_EQ(fileJson()["vocabularyEntries"].size(), 2u);
}

TEST_F(PrefsStoreTest, SaveCreatesTheFolderAndReloadsToTheSameRecord) {
    Prefs p;
    // The fields are set away from their defaults, with text outside ASCII and a key without
    // modifiers, so a field that is not written or read back makes the records differ.
    p.languages = {{"ja-JP", Provider::apple, "ja.voice"}, {"en-US", Provider::kokoro, "af_heart"}};
    p.speed = 0.7;
    p.highlightColor = "#0a0b0c";
    p.vocabularyEntries = {{"東京", "とうきょう", "ja"}};
    p.replacements = "a -> b";
    p.dictationLanguage = "ja";
    p.voiceKey = {105, {}, "F13"};
    p.workingIndicator = HaloWorkingStyle::sweep;
    PrefsStore::save(p);
    ASSERT_TRUE(QFile::exists(PrefsStore::path()));
    EXPECT_EQ(PrefsStore::load(), p);
    EXPECT_EQ(QFileInfo(PrefsStore::dir()).permissions() & QFileDevice::WriteOwner, QFileDevice::WriteOwner);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(PrefsStore::dir()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"config.json", "config.json.last-good"}));
}

TEST_F(PrefsStoreTest, ReadOnlyLoadsNeverWrite) {
    // Every migration would fire here: old vocabulary, no languages, a
    // dictation language without a reading language.
    const std::string body = R"("vocabulary": "one\ntwo", "dictationLanguage": "ko", "speed": 9)";
    PrefsStore::VoiceFacts facts;
    // The cache offers a Korean voice, so a load that ran the dictation step would show a second
    // language below.
    facts.cachedKokoroVoice = [](const QString&) { return std::make_optional(std::make_pair(QString("ko-KR"), QString("k"))); };
    PrefsStore::setVoiceFacts(facts);
    writeSettings(body);
    const QByteArray before = readAll(PrefsStore::path());
    Prefs p = PrefsStore::loadReadOnly();
    EXPECT_EQ(readAll(PrefsStore::path()), before);
    // A read-only load still repairs values in memory: 9 is no accepted speed and becomes 1.0,
    // while the old vocabulary lines stay unconverted.
    EXPECT_EQ(p.speed, 1.0);
    EXPECT_EQ(p.vocabulary, "one\ntwo");
    EXPECT_EQ(p.languages, (std::vector<LanguagePref>{{"en-GB", Provider::kokoro, "bf_emma"}}));

    // load() off the main thread is the read-only load.
    Prefs background;
    // The thread is joined before the next line, so the captured record is complete when it is
    // compared.
    std::thread([&] { background = PrefsStore::load(); }).join();
    EXPECT_EQ(readAll(PrefsStore::path()), before);
    EXPECT_EQ(background, p);

    // A missing file stays missing.
    QFile::remove(PrefsStore::path());
    PrefsStore::loadReadOnly();
    EXPECT_FALSE(QFile::exists(PrefsStore::path()));
}

TEST(PrefsStoreLanguages, SeededForAMacInAnotherLanguage) {
    const std::vector<LanguagePref> english{{"en-GB", Provider::kokoro, "bf_emma"}};
    // Records each code the route lambda is asked for, so the checks can tell a list left alone
    // without a lookup from one left alone because no voice was found.
    QStringList asked;
    auto routes = [&](const QString& code) -> std::optional<PrefsStore::VoiceRoute> {
        asked << code;
        if (code == "ja-JP") return PrefsStore::VoiceRoute{"ja-JP", Provider::kokoro, "jf_alpha"};
        return std::nullopt;
    };
    const LanguagePref japanese{"ja-JP", Provider::kokoro, "jf_alpha"};
    // The language of the Mac goes to the front, and English stays behind it.
    EXPECT_EQ(PrefsStore::seededForMac(english, "ja-JP", routes), (std::vector<LanguagePref>{japanese, english[0]}));
    EXPECT_EQ(asked, QStringList{"ja-JP"});
    // A lookup takes place here, but without a voice for Korean the list stays as it was.
    EXPECT_EQ(PrefsStore::seededForMac(english, "ko-KR", routes), english);
    // Only the part before the hyphen is compared, so "en-AU" matches the English already there.
    // "EN" below matches too, as case does not count.
    EXPECT_EQ(PrefsStore::seededForMac(english, "en-AU", routes), english);
    EXPECT_EQ(PrefsStore::seededForMac(english, "EN", routes), english);
    EXPECT_EQ(PrefsStore::seededForMac(english, "", routes), english);
    const std::vector<LanguagePref> two{english[0], {"en-US", Provider::kokoro, "af_heart"}};
    // Seeding applies to a list with the single default entry. Two languages, or one other than
    // English as below, are left alone.
    EXPECT_EQ(PrefsStore::seededForMac(two, "ja-JP", routes), two);
    const std::vector<LanguagePref> french{{"fr-FR", Provider::kokoro, "ff_siwis"}};
    EXPECT_EQ(PrefsStore::seededForMac(french, "ja-JP", routes), french);
    // Two lookups for seven calls: the others returned before asking for a voice.
    EXPECT_EQ(asked, (QStringList{"ja-JP", "ko-KR"}));
}

TEST(PrefsStoreLanguages, MacVoiceRoutes) {
    QStringList prefixes, tags;
    PrefsStore::VoiceFacts facts;
    // The engine's cache is asked by bare language, while the system voice is asked by full tag;
    // the two lists record the difference.
    facts.cachedKokoroVoice = [&](const QString& prefix) -> std::optional<std::pair<QString, QString>> {
        prefixes << prefix;
        if (prefix == "ja") return std::make_pair(QString("ja-JP"), QString("jf_alpha"));
        return std::nullopt;
    };
    facts.bestAppleVoice = [&](const QString& tag) -> std::optional<QString> {
        tags << tag;
        if (tag == "ko-KR") return QString("espeak.ko");
        // Names a voice that the installed list below does not contain, so the route must be
        // refused even though a best voice was reported.
        if (tag == "de") return QString("espeak.missing");
        return std::nullopt;
    };
    facts.installedSystemVoices = [] {
        return std::vector<PrefsStore::SystemVoice>{{"espeak.ko", "ko-KR", 1, false}};
    };
    PrefsStore::setVoiceFacts(facts);
    EXPECT_EQ(PrefsStore::macVoice("ja-JP"), (PrefsStore::VoiceRoute{"ja-JP", Provider::kokoro, "jf_alpha"}));
    // The underscore form is turned into "ko-KR" before the lookup, and the route carries the
    // hyphen form as well.
    EXPECT_EQ(PrefsStore::macVoice("ko_KR"), (PrefsStore::VoiceRoute{"ko-KR", Provider::apple, "espeak.ko"}));
    EXPECT_EQ(PrefsStore::macVoice("de"), std::nullopt);  // not installed
    EXPECT_EQ(PrefsStore::macVoice("fr-FR"), std::nullopt);
    EXPECT_EQ(prefixes, (QStringList{"ja", "ko", "de", "fr"}));
    // "ja-JP" is absent because the engine voice settled it before a system voice was asked for.
    EXPECT_EQ(tags, (QStringList{"ko-KR", "de", "fr-FR"}));
    // This test has no fixture, so it drops the lambdas itself; they refer to its local lists.
    // With no facts set, no route is found.
    PrefsStore::setVoiceFacts({});
    EXPECT_EQ(PrefsStore::macVoice("ja-JP"), std::nullopt);
}

TEST(PrefsStoreLanguages, PromotingTheInterfaceLanguage) {
    const LanguagePref gb{"en-GB", Provider::kokoro, "bf_emma"};
    const LanguagePref us{"en-US", Provider::kokoro, "af_heart"};
    const LanguagePref ja{"ja-JP", Provider::apple, "ja.voice"};
    const LanguagePref ko{"ko-KR", Provider::supertonic, "st_ko_F3"};
    QStringList asked;
    auto routes = [&](const QString& code) -> std::optional<PrefsStore::VoiceRoute> {
        asked << code;
        if (code == "zh-CN") return PrefsStore::VoiceRoute{"zh-CN", Provider::kokoro, "zf_xiaobei"};
        return std::nullopt;
    };
    using List = std::vector<LanguagePref>;
    EXPECT_EQ(PrefsStore::promoting({gb, ja}, AppLanguage::english, routes), (List{gb, ja}));
    // The Japanese entry moves to the front and the other two keep their order.
    EXPECT_EQ(PrefsStore::promoting({gb, ja, ko}, AppLanguage::japanese, routes), (List{ja, gb, ko}));
    // The first English entry in the list is taken, so "en-GB" moves up and "en-US" stays last.
    EXPECT_EQ(PrefsStore::promoting({ja, ko, gb, us}, AppLanguage::english, routes), (List{gb, ja, ko, us}));
    // The language was already in the list in all three calls, so its own entry was used and no
    // voice was looked up.
    EXPECT_TRUE(asked.isEmpty());
    const LanguagePref zh{"zh-CN", Provider::kokoro, "zf_xiaobei"};
    EXPECT_EQ(PrefsStore::promoting({gb}, AppLanguage::chinese, routes), (List{zh, gb}));
    EXPECT_EQ(PrefsStore::promoting({}, AppLanguage::chinese, routes), (List{zh}));
    // No route for Spanish, so the list is returned unchanged and without an entry that has no
    // voice.
    EXPECT_EQ(PrefsStore::promoting({gb}, AppLanguage::spanish, routes), (List{gb}));
    EXPECT_EQ(PrefsStore::promoting({}, AppLanguage::english, routes), List{});
    // The interface language is turned into a full code for the lookup: Chinese asks for "zh-CN",
    // Spanish for "es-ES", and English for "en-US" once the list has no English entry.
    EXPECT_EQ(asked, (QStringList{"zh-CN", "zh-CN", "es-ES", "en-US"}));
}
