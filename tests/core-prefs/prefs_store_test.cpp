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
#include "support/TempDir.h"

namespace {

// One test home for the process, set before anything reads it.
class TestHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<TempDir>();
        qputenv("QUORLINE_TEST_HOME", home_->path().toLocal8Bit());
    }
    void TearDown() override { home_.reset(); }
    static QString path() { return QString::fromLocal8Bit(qgetenv("QUORLINE_TEST_HOME")); }

private:
    std::unique_ptr<TempDir> home_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TestHomeEnvironment);

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

nlohmann::json fileJson() {
    return nlohmann::json::parse(readAll(PrefsStore::path()).toStdString(), nullptr, false);
}

const char* kEnglish = R"("languages": [{"code": "en-GB", "provider": "kokoro", "voice": "bf_emma"}])";

class PrefsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kTestHome());
        QDir(PrefsStore::dir()).removeRecursively();
        QFile::remove(PrefsStore::dir());
        PrefsStore::setVoiceFacts({});
        StorageNotice::resetForTests();
        StorageNotice::setPresenter([this](const StorageNotice::Texts& t) { notices_ << t.title + "\n" + t.body; });
    }
    void TearDown() override {
        PrefsStore::setVoiceFacts({});
        QCoreApplication::processEvents();  // notices still queued reach this test
        StorageNotice::resetForTests();
    }

    // The notices shown so far, once the main queue has run.
    QStringList notices() {
        QCoreApplication::processEvents();
        return notices_;
    }
    // As at the start of a new session: nothing shown yet.
    void newSession() {
        QCoreApplication::processEvents();
        StorageNotice::resetForTests();
        notices_.clear();
        StorageNotice::setPresenter([this](const StorageNotice::Texts& t) { notices_ << t.title + "\n" + t.body; });
    }
    QStringList notices_;

    // A save renames a new file into place, so it shows as a new inode.
    void writeSettings(const std::string& body) {
        writeFile(PrefsStore::path(), QByteArray::fromStdString("{" + body + "}"));
        written_ = inode();
    }
    bool wasSaved() { return inode() != written_; }

private:
    static ino_t inode() {
        struct stat st {};
        return ::stat(QFile::encodeName(PrefsStore::path()).constData(), &st) == 0 ? st.st_ino : 0;
    }
    ino_t written_ = 0;
};

}  // namespace

TEST_F(PrefsStoreTest, LivesInTheTestHomesConfigFolder) {
    EXPECT_EQ(PrefsStore::dir(), TestHomeEnvironment::path() + "/config");
    EXPECT_EQ(PrefsStore::path(), TestHomeEnvironment::path() + "/config/config.json");
    EXPECT_EQ(PrefsStore::keptBadPath(), PrefsStore::path() + ".bad");
}

TEST_F(PrefsStoreTest, FreshInstallGetsOneLanguageFromTheVoiceAndSaves) {
    ASSERT_FALSE(QFile::exists(PrefsStore::dir()));
    Prefs loaded = PrefsStore::load();
    Prefs expected;
    expected.languages = {{"en-GB", Provider::kokoro, "bf_emma"}};
    EXPECT_EQ(loaded, expected);
    ASSERT_TRUE(QFile::exists(PrefsStore::path()));
    EXPECT_EQ(PrefsStore::load(), expected);
    EXPECT_EQ(PrefsStore::loadReadOnly(), expected);
}

TEST_F(PrefsStoreTest, TheFirstLanguageAsksTheVoiceFacts) {
    PrefsStore::VoiceFacts facts;
    facts.languageForKokoroVoice = [](const QString& voice) {
        return voice == "af_heart" ? QStringLiteral("en-US") : QStringLiteral("en-GB");
    };
    PrefsStore::setVoiceFacts(facts);
    writeSettings(R"("voice": "af_heart")");
    Prefs p = PrefsStore::load();
    EXPECT_EQ(p.languages, (std::vector<LanguagePref>{{"en-US", Provider::kokoro, "af_heart"}}));
    EXPECT_TRUE(wasSaved());
}

TEST_F(PrefsStoreTest, RepairsStayInMemoryUntilTheNextSave) {
    struct Case {
        std::string body;
        std::function<void(const Prefs&)> verify;
    };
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
    EXPECT_EQ(p.vocabularyEntries, (std::vector<VocabEntry>{{"Quorline", "", ""}, {"espeak", "", ""}}));
    EXPECT_TRUE(p.vocabulary.isEmpty());
    ASSERT_TRUE(wasSaved());
    EXPECT_EQ(fileJson()["vocabularyEntries"].size(), 2u);
    EXPECT_EQ(fileJson()["vocabulary"], "");

    // Entries already there win: the old lines stay as they are.
    writeSettings(std::string(kEnglish) +
                  R"(, "vocabulary": "old", "vocabularyEntries": [{"term": "new", "say": "", "lang": ""}])");
    p = PrefsStore::load();
    EXPECT_EQ(p.vocabulary, "old");
    EXPECT_EQ(p.vocabularyEntries.size(), 1u);
    EXPECT_FALSE(wasSaved());
}

TEST_F(PrefsStoreTest, ADictationLanguageWithoutAReadingLanguageGetsOne) {
    const std::vector<PrefsStore::SystemVoice> systemVoices = {
        {"ko.novelty", "ko-KR", 3, true}, {"ko.low", "ko-KR", 1, false}, {"ko.good", "ko-KR", 2, false},
        {"ko.good2", "ko-KR", 2, false},  {"kok.voice", "kok-IN", 3, false}, {"ja.voice", "ja-JP", 3, false}};
    struct Case {
        const char* name;
        std::optional<std::pair<QString, QString>> cached;
        std::vector<PrefsStore::SystemVoice> voices;
        std::vector<LanguagePref> added;
    };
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
        EXPECT_EQ(askedPrefix, "ko");
        std::vector<LanguagePref> expected{{"en-GB", Provider::kokoro, "bf_emma"}};
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(p.languages, expected);
        EXPECT_EQ(p.dictationLanguage, "ko");
        EXPECT_TRUE(wasSaved());
        EXPECT_EQ(PrefsStore::loadReadOnly(), p);
    }
    // A dictation language already read, or "auto", adds nothing and saves nothing.
    for (const char* lang : {"en", "auto"}) {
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
    EXPECT_EQ(j.size(), 40u);
    p.speed = 2.0;
    PrefsStore::save(p);
    j = fileJson();
    EXPECT_EQ(j["speed"], 2.0);
    EXPECT_EQ(j["someFutureKey"], nlohmann::json::parse(R"({"a": [1, 2]})"));
    EXPECT_FALSE(QFile::exists(PrefsStore::keptBadPath()));
}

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

TEST_F(PrefsStoreTest, SettingsAreWrittenThroughALinkAndReadableOnlyByTheUser) {
    TempDir dotfiles;
    const QString target = dotfiles.file("quorline.json");
    writeFile(target, "{" + QByteArray(kEnglish) + ", \"speed\": 1.5}");
    QDir().mkpath(PrefsStore::dir());
    ASSERT_TRUE(QFile::link(target, PrefsStore::path()));
    Prefs p = PrefsStore::load();
    EXPECT_EQ(p.speed, 1.5);
    p.speed = 3.0;
    PrefsStore::save(p);
    EXPECT_TRUE(QFileInfo(PrefsStore::path()).isSymLink()) << "the link stays a link";
    EXPECT_EQ(nlohmann::json::parse(readAll(target).toStdString())["speed"], 3.0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile::remove(PrefsStore::path());
    PrefsStore::save(p);
    ASSERT_EQ(::lstat(QFile::encodeName(PrefsStore::path()).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PrefsStoreTest, EachDamageKeepsItsOwnRegularCopyUpToAFew) {
    const QByteArray damage[] = {"{1", "{2", "{3", "{4", "{5"};
    for (const QByteArray& d : damage) {
        writeFile(PrefsStore::path(), d);
        PrefsStore::load();  // replaced: the first language saves
    }
    const QString kept = PrefsStore::keptBadPath();
    EXPECT_EQ(readAll(kept), "{5");
    EXPECT_EQ(readAll(kept + ".1"), "{4");
    EXPECT_EQ(readAll(kept + ".2"), "{3");
    EXPECT_EQ(readAll(kept + ".3"), "{2");
    EXPECT_FALSE(QFile::exists(kept + ".4"));

    // Damage behind a link cannot be told from another program's file: the
    // file stays as it is and no copy of it, or link to it, is kept.
    TempDir dotfiles;
    const QString target = dotfiles.file("quorline.json");
    writeFile(target, "{6");
    QFile::remove(PrefsStore::path());
    ASSERT_TRUE(QFile::link(target, PrefsStore::path()));
    PrefsStore::load();
    EXPECT_EQ(readAll(kept), "{5");
    EXPECT_FALSE(QFileInfo(kept).isSymLink());
    EXPECT_EQ(readAll(target), "{6");
    EXPECT_FALSE(QFileInfo(PrefsStore::path()).isSymLink());
    EXPECT_TRUE(fileJson().is_object());
}

TEST_F(PrefsStoreTest, SaveCreatesTheFolderAndReloadsToTheSameRecord) {
    Prefs p;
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

TEST_F(PrefsStoreTest, ARecordThatCannotBeEncodedLeavesTheFileAlone) {
    Prefs good;
    good.languages = {{"en-GB", Provider::kokoro, "bf_emma"}};
    PrefsStore::save(good);
    const QByteArray before = readAll(PrefsStore::path());
    Prefs bad = good;
    bad.panelOpacity = std::numeric_limits<double>::quiet_NaN();
    PrefsStore::save(bad);
    EXPECT_EQ(readAll(PrefsStore::path()), before);
}

TEST_F(PrefsStoreTest, AnUnreadableFileIsKeptBeforeItIsReplaced) {
    for (const QByteArray& original : {QByteArray("{\"speed\": 1.5,"), QByteArray("[1, 2, 3]"), QByteArray("  \n")}) {
        SCOPED_TRACE(original.toStdString());
        QDir(PrefsStore::dir()).removeRecursively();
        writeFile(PrefsStore::path(), original);
        const qint64 logBefore = QFileInfo(Log::url()).size();
        Prefs p = PrefsStore::load();  // the defaults; the first language saves
        EXPECT_EQ(p.speed, 1.0);
        EXPECT_EQ(readAll(PrefsStore::keptBadPath()), original);
        EXPECT_TRUE(fileJson().is_object());
        QFile log(Log::url());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        log.seek(logBefore);
        const QString added = QString::fromUtf8(log.readAll());
        EXPECT_EQ(added.count('\n'), 1) << added.toStdString();
        EXPECT_TRUE(added.contains("config.json.bad")) << added.toStdString();
        // Later saves replace a readable file without keeping anything new.
        PrefsStore::save(p);
        EXPECT_EQ(readAll(PrefsStore::keptBadPath()), original);
    }
}

TEST_F(PrefsStoreTest, AnEmptyFileIsReplacedWithoutKeepingIt) {
    writeFile(PrefsStore::path(), QByteArray());
    PrefsStore::load();
    EXPECT_TRUE(fileJson().is_object());
    EXPECT_FALSE(QFile::exists(PrefsStore::keptBadPath()));
}

TEST_F(PrefsStoreTest, AnUnreadableFileThatCannotBeKeptIsNotReplaced) {
    const QByteArray original("not json at all");
    writeFile(PrefsStore::path(), original);
    // A folder in the way of the kept copy makes keeping it fail.
    ASSERT_TRUE(QDir().mkpath(PrefsStore::keptBadPath() + "/occupied"));
    Prefs p = PrefsStore::load();
    EXPECT_EQ(p.speed, 1.0);
    EXPECT_EQ(readAll(PrefsStore::path()), original);
}

TEST_F(PrefsStoreTest, ReadOnlyLoadsNeverWrite) {
    // Every migration would fire here: old vocabulary, no languages, a
    // dictation language without a reading language.
    const std::string body = R"("vocabulary": "one\ntwo", "dictationLanguage": "ko", "speed": 9)";
    PrefsStore::VoiceFacts facts;
    facts.cachedKokoroVoice = [](const QString&) { return std::make_optional(std::make_pair(QString("ko-KR"), QString("k"))); };
    PrefsStore::setVoiceFacts(facts);
    writeSettings(body);
    const QByteArray before = readAll(PrefsStore::path());
    Prefs p = PrefsStore::loadReadOnly();
    EXPECT_EQ(readAll(PrefsStore::path()), before);
    EXPECT_EQ(p.speed, 1.0);
    EXPECT_EQ(p.vocabulary, "one\ntwo");
    EXPECT_EQ(p.languages, (std::vector<LanguagePref>{{"en-GB", Provider::kokoro, "bf_emma"}}));

    // load() off the main thread is the read-only load.
    Prefs background;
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
    QStringList asked;
    auto routes = [&](const QString& code) -> std::optional<PrefsStore::VoiceRoute> {
        asked << code;
        if (code == "ja-JP") return PrefsStore::VoiceRoute{"ja-JP", Provider::kokoro, "jf_alpha"};
        return std::nullopt;
    };
    const LanguagePref japanese{"ja-JP", Provider::kokoro, "jf_alpha"};
    EXPECT_EQ(PrefsStore::seededForMac(english, "ja-JP", routes), (std::vector<LanguagePref>{japanese, english[0]}));
    EXPECT_EQ(asked, QStringList{"ja-JP"});
    EXPECT_EQ(PrefsStore::seededForMac(english, "ko-KR", routes), english);
    EXPECT_EQ(PrefsStore::seededForMac(english, "en-AU", routes), english);
    EXPECT_EQ(PrefsStore::seededForMac(english, "EN", routes), english);
    EXPECT_EQ(PrefsStore::seededForMac(english, "", routes), english);
    const std::vector<LanguagePref> two{english[0], {"en-US", Provider::kokoro, "af_heart"}};
    EXPECT_EQ(PrefsStore::seededForMac(two, "ja-JP", routes), two);
    const std::vector<LanguagePref> french{{"fr-FR", Provider::kokoro, "ff_siwis"}};
    EXPECT_EQ(PrefsStore::seededForMac(french, "ja-JP", routes), french);
    EXPECT_EQ(asked, (QStringList{"ja-JP", "ko-KR"}));
}

TEST(PrefsStoreLanguages, MacVoiceRoutes) {
    QStringList prefixes, tags;
    PrefsStore::VoiceFacts facts;
    facts.cachedKokoroVoice = [&](const QString& prefix) -> std::optional<std::pair<QString, QString>> {
        prefixes << prefix;
        if (prefix == "ja") return std::make_pair(QString("ja-JP"), QString("jf_alpha"));
        return std::nullopt;
    };
    facts.bestAppleVoice = [&](const QString& tag) -> std::optional<QString> {
        tags << tag;
        if (tag == "ko-KR") return QString("espeak.ko");
        if (tag == "de") return QString("espeak.missing");
        return std::nullopt;
    };
    facts.installedSystemVoices = [] {
        return std::vector<PrefsStore::SystemVoice>{{"espeak.ko", "ko-KR", 1, false}};
    };
    PrefsStore::setVoiceFacts(facts);
    EXPECT_EQ(PrefsStore::macVoice("ja-JP"), (PrefsStore::VoiceRoute{"ja-JP", Provider::kokoro, "jf_alpha"}));
    EXPECT_EQ(PrefsStore::macVoice("ko_KR"), (PrefsStore::VoiceRoute{"ko-KR", Provider::apple, "espeak.ko"}));
    EXPECT_EQ(PrefsStore::macVoice("de"), std::nullopt);  // not installed
    EXPECT_EQ(PrefsStore::macVoice("fr-FR"), std::nullopt);
    EXPECT_EQ(prefixes, (QStringList{"ja", "ko", "de", "fr"}));
    EXPECT_EQ(tags, (QStringList{"ko-KR", "de", "fr-FR"}));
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
    EXPECT_EQ(PrefsStore::promoting({gb, ja, ko}, AppLanguage::japanese, routes), (List{ja, gb, ko}));
    EXPECT_EQ(PrefsStore::promoting({ja, ko, gb, us}, AppLanguage::english, routes), (List{gb, ja, ko, us}));
    EXPECT_TRUE(asked.isEmpty());
    const LanguagePref zh{"zh-CN", Provider::kokoro, "zf_xiaobei"};
    EXPECT_EQ(PrefsStore::promoting({gb}, AppLanguage::chinese, routes), (List{zh, gb}));
    EXPECT_EQ(PrefsStore::promoting({}, AppLanguage::chinese, routes), (List{zh}));
    EXPECT_EQ(PrefsStore::promoting({gb}, AppLanguage::spanish, routes), (List{gb}));
    EXPECT_EQ(PrefsStore::promoting({}, AppLanguage::english, routes), List{});
    EXPECT_EQ(asked, (QStringList{"zh-CN", "zh-CN", "es-ES", "en-US"}));
}

namespace {

TEST_F(PrefsStoreTest, ADamagedFileIsReadFromTheLastGoodCopy) {
    Prefs agreed;
    agreed.languages = {{"ko-KR", Provider::apple, "ko.voice"}, {"en-GB", Provider::kokoro, "bf_emma"}};
    agreed.acceptedTermsVersion = "3";
    agreed.onboardingDone = true;
    agreed.speed = 1.5;
    agreed.vocabularyEntries = {{"Quorline", "", ""}};
    PrefsStore::save(agreed);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(PrefsStore::lastGoodPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const QByteArray& damage :
         {QByteArray("{\"speed\": 1.5, \"langu"), QByteArray("\x01\x02garbage"), QByteArray()}) {
        SCOPED_TRACE(damage.toStdString());
        QFile::remove(PrefsStore::keptBadPath());
        writeFile(PrefsStore::path(), damage);
        const Prefs p = PrefsStore::load();
        EXPECT_EQ(p, agreed);
        // The damage is kept aside and the file holds the settings again.
        EXPECT_EQ(readAll(PrefsStore::keptBadPath()), damage);
        EXPECT_EQ(fileJson()["acceptedTermsVersion"], "3");
    }
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(PrefsStoreTest, ADamagedFileWithoutAGoodCopyIsToldOnce) {
    writeFile(PrefsStore::path(), "{\"speed\": 1.5,");
    EXPECT_EQ(PrefsStore::load().speed, 1.0);
    writeFile(PrefsStore::path(), "{\"speed\": 1.5,");
    QFile::remove(PrefsStore::lastGoodPath());
    PrefsStore::load();
    const QStringList shown = notices();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(PrefsStore::keptBadPath())) << shown[0].toStdString();
}

TEST_F(PrefsStoreTest, AnOversizedFileIsNotReadAndKeptAside) {
    Prefs good;
    good.speed = 0.7;
    good.languages = {{"en-GB", Provider::kokoro, "bf_emma"}};
    PrefsStore::save(good);
    // A valid settings object far over the bound.
    QByteArray huge = "{\"speed\": 1.5, \"replacements\": \"";
    huge += QByteArray(PrefsStore::maxFileBytes + 1024, 'a');
    huge += "\"}";
    writeFile(PrefsStore::path(), huge);
    EXPECT_EQ(PrefsStore::load().speed, 0.7);
    EXPECT_EQ(QFileInfo(PrefsStore::keptBadPath()).size(), huge.size());
    EXPECT_LT(QFileInfo(PrefsStore::path()).size(), 4096);
}

TEST_F(PrefsStoreTest, OneBadReadingLanguageCostsOnlyItselfAndTheFileIsKept) {
    writeSettings(R"("speed": 1.5, "languages": [{"code": "ko-KR", "provider": "apple", "voice": "ko.voice"},
                     {"code": 5}, {"code": "en-GB", "provider": "kokoro", "voice": "bf_emma"}])");
    const QByteArray original = readAll(PrefsStore::path());
    Prefs p = PrefsStore::load();
    EXPECT_EQ(p.languages, (std::vector<LanguagePref>{{"ko-KR", Provider::apple, "ko.voice"},
                                                      {"en-GB", Provider::kokoro, "bf_emma"}}));
    p.speed = 2.0;
    PrefsStore::save(p);
    EXPECT_EQ(readAll(PrefsStore::keptBadPath()), original);
    EXPECT_EQ(fileJson()["languages"].size(), 2u);
}

TEST_F(PrefsStoreTest, TheFolderIsPrivate) {
    PrefsStore::save(Prefs());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(PrefsStore::dir()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PrefsStoreTest, AFailedSaveIsToldOnceAndWrittenLater) {
    // A file where the folder belongs makes every write fail, also as root.
    writeFile(PrefsStore::dir(), "in the way");
    Prefs p;
    p.speed = 1.5;
    PrefsStore::save(p);
    p.speed = 2.0;
    PrefsStore::save(p);
    EXPECT_TRUE(PrefsStore::hasUnsavedChanges());
    const QStringList shown = notices();
    ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
    ASSERT_TRUE(QFile::remove(PrefsStore::dir()));
    // The retry writes the latest record without another change.
    QDeadlineTimer deadline(60000);
    while (PrefsStore::hasUnsavedChanges() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_FALSE(PrefsStore::hasUnsavedChanges());
    EXPECT_EQ(fileJson()["speed"], 2.0);

    // The next change retries at once.
    ASSERT_TRUE(QDir(PrefsStore::dir()).removeRecursively());
    writeFile(PrefsStore::dir(), "in the way");
    PrefsStore::save(p);
    ASSERT_TRUE(QFile::remove(PrefsStore::dir()));
    p.speed = 0.7;
    PrefsStore::save(p);
    EXPECT_FALSE(PrefsStore::hasUnsavedChanges());
    EXPECT_EQ(fileJson()["speed"], 0.7);
    EXPECT_EQ(notices().size(), 1);
}

TEST_F(PrefsStoreTest, AFileThatLoadsCleanlyBecomesTheCopyAtStart) {
    // Written by hand or by a build that kept no copy: nothing saves at this load.
    const QByteArray good = "{" + QByteArray(kEnglish) + R"(, "acceptedTermsVersion": "3", "speed": 1.5})";
    for (const QByteArray& damage : {QByteArray(R"({"acceptedTermsVersion": "3", "langu)"), QByteArray("[1, 2, 3]")}) {
        SCOPED_TRACE(damage.toStdString());
        QDir(PrefsStore::dir()).removeRecursively();
        writeFile(PrefsStore::path(), good);
        EXPECT_EQ(PrefsStore::load().speed, 1.5);
        EXPECT_EQ(readAll(PrefsStore::lastGoodPath()), good);
        writeFile(PrefsStore::path(), damage);
        const Prefs p = PrefsStore::load();
        EXPECT_EQ(p.acceptedTermsVersion, "3");
        EXPECT_EQ(p.speed, 1.5);
        EXPECT_EQ(readAll(PrefsStore::keptBadPath()), damage);
    }
    EXPECT_TRUE(notices().isEmpty());
}

TEST_F(PrefsStoreTest, DamageToBothTheFileAndItsCopyIsTold) {
    struct Case {
        const char* name;
        QByteArray file, copy;
        bool kept;  // the damaged file is kept aside
    };
    const Case cases[] = {
        {"both cut short", R"({"speed": 1.5, "lang)", R"({"speed": 1.)", true},
        {"both JSON but not settings", "[1, 2]", "null", true},
        {"an empty file and a copy cut short", "", R"({"spe)", false},
        {"a file cut short and an empty copy", R"({"spe)", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(PrefsStore::dir()).removeRecursively();
        newSession();
        writeFile(PrefsStore::path(), c.file);
        writeFile(PrefsStore::lastGoodPath(), c.copy);
        EXPECT_EQ(PrefsStore::load().acceptedTermsVersion, "");
        const QStringList shown = notices();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith("Your settings could not be read")) << shown[0].toStdString();
        EXPECT_EQ(shown[0].contains(PrefsStore::keptBadPath()), c.kept) << shown[0].toStdString();
        EXPECT_EQ(QFile::exists(PrefsStore::keptBadPath()), c.kept);
        EXPECT_TRUE(fileJson().is_object());
    }
}

TEST_F(PrefsStoreTest, ARecordTheReaderWouldRefuseIsNotWrittenAndTold) {
    Prefs good;
    good.languages = {{"en-GB", Provider::kokoro, "bf_emma"}};
    good.acceptedTermsVersion = "3";
    ASSERT_TRUE(PrefsStore::save(good));
    const QByteArray before = readAll(PrefsStore::path());
    // A vocabulary that is valid, only too large for a start to read back.
    Prefs large = good;
    for (int i = 0; i < 70000; ++i)
        large.vocabularyEntries.push_back({QStringLiteral("term%1").arg(i), QString(40, u's'), QStringLiteral("en")});
    ASSERT_GT(large.encode()->size(), PrefsStore::maxFileBytes);
    EXPECT_FALSE(PrefsStore::save(large));
    EXPECT_FALSE(PrefsStore::save(large));
    EXPECT_FALSE(PrefsStore::hasUnsavedChanges());
    EXPECT_EQ(readAll(PrefsStore::path()), before);
    EXPECT_EQ(readAll(PrefsStore::lastGoodPath()), before);
    EXPECT_EQ(PrefsStore::load(), good);
    const QStringList shown = notices();
    ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
    EXPECT_TRUE(shown[0].contains("4 MB")) << shown[0].toStdString();
    // A smaller change still saves.
    good.speed = 2.0;
    EXPECT_TRUE(PrefsStore::save(good));
    EXPECT_EQ(PrefsStore::load().speed, 2.0);
}

TEST_F(PrefsStoreTest, ALinkToAnotherProgramsFileLeavesItUntouched) {
    struct Case {
        const char* name;
        QByteArray text;
    };
    const Case cases[] = {
        {"another program's JSON", R"({"name": "notes", "version": 2})"},
        {"a text file", "export PATH=\"$HOME/bin:$PATH\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(PrefsStore::dir()).removeRecursively();
        newSession();
        Prefs earlier;
        earlier.languages = {{"en-GB", Provider::kokoro, "bf_emma"}};
        earlier.acceptedTermsVersion = "3";
        PrefsStore::save(earlier);  // its last good copy stands in for the link
        TempDir elsewhere;
        const QString target = elsewhere.file("other.conf");
        writeFile(target, c.text);
        ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup | QFileDevice::ReadOther));
        ASSERT_TRUE(QFile::remove(PrefsStore::path()));
        ASSERT_TRUE(QFile::link(target, PrefsStore::path()));

        Prefs p = PrefsStore::load();
        EXPECT_EQ(p.acceptedTermsVersion, "3");
        p.speed = 1.5;
        PrefsStore::save(p);
        PrefsStore::save(p);
        EXPECT_EQ(readAll(target), c.text);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_FALSE(QFileInfo(PrefsStore::path()).isSymLink());
        EXPECT_EQ(fileJson()["speed"], 1.5);
        EXPECT_FALSE(QFile::exists(PrefsStore::keptBadPath()));
        const QStringList shown = notices();
        ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
        EXPECT_TRUE(shown[0].contains(target)) << shown[0].toStdString();
    }
    // A link to an empty file, as to a new one, is written through.
    TempDir dotfiles;
    const QString empty = dotfiles.file("quorline.json");
    writeFile(empty, QByteArray());
    QFile::remove(PrefsStore::path());
    ASSERT_TRUE(QFile::link(empty, PrefsStore::path()));
    PrefsStore::save(Prefs());
    EXPECT_TRUE(QFileInfo(PrefsStore::path()).isSymLink());
    EXPECT_TRUE(nlohmann::json::parse(readAll(empty).toStdString(), nullptr, false).is_object());
}

}  // namespace
