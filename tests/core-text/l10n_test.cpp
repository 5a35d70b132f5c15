/*
 * Strings tables are parsed, filtered, looked up and filled in here, from raw bytes to finished
 * interface text. The L10n tests share static state, namely the current language, the table path
 * function and the source of system defaults, so each test that changes one of these puts it back.
 * Table files are written before L10n::use is called for their language. The formatting tests at
 * the end need none of this state and pass the locale in by hand.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "core/L10n.h"
#include "core/TextFormat.h"
#include "platform/files/UserDefaults.h"
#include "platform/queues/NotificationCenter.h"
#include "support/TempDir.h"

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// The assertion leaves only this helper, not the calling test, and needs the void return type to
// compile. The file is closed, and so flushed, when f goes out of scope, so a table can be read as
// soon as the call returns.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Points the tables at a folder of the test's own and puts everything back.
struct TablesInFolder {
    TempDir dir;
    // Initialised before the constructor body runs, so it holds the path function that was in
    // place before this object replaced it.
    std::function<QString(AppLanguage)> saved = L10n::tablePath;
    TablesInFolder() {
        // The lambda keeps a pointer to this object, so the object must stay where it is for as
        // long as the function is installed. Korean, for example, resolves to "ko.strings" in the
        // folder.
        L10n::tablePath = [this](AppLanguage l) { return dir.file(l.rawValue() + ".strings"); };
    }
    ~TablesInFolder() {
        // English is selected while paths still lead to the test's folder, and only then is the
        // old function restored. Members are destroyed after this body, so the folder outlives
        // both steps.
        L10n::use(AppLanguage::english);
        L10n::tablePath = saved;
    }
};

}  // namespace

TEST(AppLanguage, ResolvesAnyCode) {
    // Case, separator and region don't matter: "JA" and "zh_TW" both resolve. Empty pieces are
    // skipped, so "-es" is still Spanish, and an unsupported or empty code falls back to English.
    const std::pair<const char*, AppLanguage> cases[] = {
        {"ja-JP", AppLanguage::japanese}, {"JA", AppLanguage::japanese}, {"zh_TW", AppLanguage::chinese},
        {"zh-Hant-TW", AppLanguage::chinese}, {"ko-KR", AppLanguage::korean}, {"es-419", AppLanguage::spanish},
        {"-es", AppLanguage::spanish}, {"fr-FR", AppLanguage::english}, {"pt", AppLanguage::english},
        {"", AppLanguage::english}, {"--", AppLanguage::english},
    };
    for (const auto& [code, expected] : cases) EXPECT_EQ(AppLanguage::resolve(code), expected) << code;
    QStringList raw;
    for (AppLanguage l : AppLanguage::allCases()) raw << l.rawValue();
    EXPECT_EQ(raw, (QStringList{"en", "ja", "zh-Hans", "ko", "es"}));
    EXPECT_EQ(AppLanguage::fromRawValue("zh-Hans"), AppLanguage::chinese);
    // Raw values have to match exactly, unlike the codes given to resolve; a bare "zh" gives no
    // language here.
    EXPECT_FALSE(AppLanguage::fromRawValue("zh"));
    EXPECT_EQ(AppLanguage(AppLanguage::korean).nativeName(), u("한국어"));
}

TEST(L10n, ReadsStringsTables) {
    struct Case {
        const char* name;
        QByteArray bytes;
        // No value means the bytes were refused. An empty table is a success, which is what empty
        // input gives.
        std::optional<L10n::Table> expected;
    };
    const QString utf16Text = u("\"Next\" = \"次へ\";");
    // FF FE announces little-endian UTF-16, while utf16() yields units in the machine's own order,
    // so the two agree on a little-endian machine. Each unit takes two bytes: the 14 units of this
    // entry make 28 bytes after the mark.
    const QByteArray utf16 = QByteArray("\xFF\xFE", 2) +
                             QByteArray(reinterpret_cast<const char*>(utf16Text.utf16()), 2 * utf16Text.size());
    // A key without a value stands for itself, quotes may be left off simple words, and braces are
    // optional but must be closed. One bad entry makes the whole table fail instead of yielding
    // the entries before it.
    const Case cases[] = {
        {"entries, comments and escapes",
         "/* c */ \"Next\" = \"Siguiente\"; // line\n\"Say \\\"hi\\\"\\n\" = \"Di \\U00e9\";\nbare = word_1;\n\"Same\";",
         L10n::Table{{"Next", "Siguiente"}, {"Say \"hi\"\n", u("Di é")}, {"bare", "word_1"}, {"Same", "Same"}}},
        {"braced", "{ \"a\" = \"b\"; }", L10n::Table{{"a", "b"}}},
        {"UTF-16 with BOM", utf16, L10n::Table{{"Next", u("次へ")}}},
        {"empty", "", L10n::Table{}},
        {"XML property list",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Next</key><string>Weiter</string></dict></plist>",
         L10n::Table{{"Next", "Weiter"}}},
        {"missing semicolon", "\"a\" = \"b\"", std::nullopt},
        {"unclosed string", "\"a\" = \"b;", std::nullopt},
        {"array value", "\"a\" = (\"b\");", std::nullopt},
        {"unclosed brace", "{ \"a\" = \"b\";", std::nullopt},
        {"not UTF-8", "\"a\" = \"\xff\";", std::nullopt},
        {"XML with a non-string", "<plist><dict><key>a</key><integer>1</integer></dict></plist>", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(L10n::parseStrings(c.bytes), c.expected) << c.name;
}

TEST(L10n, DropsTranslationsWhoseSpecifiersDiffer) {
    TempDir dir;
    const QString path = dir.file("Localizable.strings");
    // A translation may reorder its arguments by position, as the first entry does, but must use
    // the same ones with the same types. "%%" takes no argument, so the blank added before it in
    // the last entry changes nothing.
    writeFile(path, u("\"%@ of %@\" = \"%2$@ の %1$@\";\n"
                      "\"%d items\" = \"%@ elementos\";\n"
                      "\"%.1f km\" = \"%.1f km\";\n"
                      "\"Only %d\" = \"Sólo %d y %d\";\n"
                      "\"Wait\" = \"Espera %\";\n"
                      "\"%ld left\" = \"quedan %d\";\n"
                      "\"100%% done\" = \"100 %% hecho\";\n")
                        .toUtf8());
    const auto table = L10n::readTable(path, "es");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->value("%@ of %@"), u("%2$@ の %1$@"));
    EXPECT_EQ(table->value("%.1f km"), "%.1f km");
    EXPECT_EQ(table->value("100%% done"), "100 %% hecho");
    // In order: a number turned into an object, an extra argument, a lone "%" at the end, and a
    // different length modifier. Dropping these entries leaves the rest of the table usable.
    for (const char* dropped : {"%d items", "Only %d", "Wait", "%ld left"}) EXPECT_FALSE(table->contains(dropped)) << dropped;
    EXPECT_FALSE(L10n::readTable(dir.file("absent.strings"), "es"));
}

TEST(L10n, UseLooksUpAndFormatsInTheInterfaceLanguage) {
    TablesInFolder tables;
    writeFile(tables.dir.file("es.strings"), u("\"Speed %.1f\" = \"Velocidad %.1f\";\n\"Next\" = \"Siguiente\";\n"
                                              "\"Bad %d\" = \"Malo %@\";").toUtf8());
    writeFile(tables.dir.file("ja.strings"), u("\"Next\" = \"次へ\";\n\"%@ of %@\" = \"%2$@ の %1$@\";").toUtf8());
    // Korean gets a file that does not parse, to show below that the switch still happens and
    // leaves an empty table.
    writeFile(tables.dir.file("ko.strings"), "this is not a table");
    // Counts language changes. It is compared right after the calls with no event loop in between,
    // so the notification has to arrive before use returns.
    int posts = 0;
    auto token = NotificationCenter::shared().addObserver(L10n::appLanguageChanged, [&](const Notification&) { ++posts; });

    EXPECT_EQ(L("Next"), "Next");  // English until the first use
    L10n::use(AppLanguage::spanish);
    EXPECT_EQ(L10n::language(), AppLanguage::spanish);
    EXPECT_EQ(L("Next"), "Siguiente");
    // The decimal comma comes from the interface language, not from the translated format.
    EXPECT_EQ(L("Speed %.1f", 1.5), "Velocidad 1,5");
    EXPECT_EQ(L("Bad %d", 3), "Bad 3");  // the mismatched translation was dropped
    L10n::use(AppLanguage::japanese);
    EXPECT_EQ(L("Missing key"), "Missing key");
    EXPECT_EQ(L("%@ of %@", "A", "B"), u("B の A"));
    // The Japanese table lacks this key, so the key itself is the format. The Spanish entry loaded
    // earlier must not linger.
    EXPECT_EQ(L("Speed %.1f", 1.5), "Speed 1.5");
    EXPECT_EQ(posts, 2);
    L10n::use(AppLanguage::korean);
    L10n::use(AppLanguage::korean);
    // Spanish and Japanese made two posts and the first switch to Korean the third; choosing the
    // current language again posts nothing.
    EXPECT_EQ(posts, 3);
    EXPECT_TRUE(L10n::table().isEmpty());
    EXPECT_TRUE(L10n::load(AppLanguage::english).isEmpty());
}

TEST(L10n, KoreanTextsTakeTheParticleTheFilledInNameReadsWith) {
    TablesInFolder tables;
    writeFile(tables.dir.file("ko.strings"),
              u("\"%@ is first\" = \"이제 %@이(가) 첫 번째입니다.\";\n\"Kept as %@\" = \"%@(으)로 보관했습니다.\";\n"
                "\"Added %@\" = \"%@을(를) 추가했습니다\";").toUtf8());
    L10n::use(AppLanguage::korean);
    struct Case {
        const char* key;
        QString name;
        QString expected;
    };
    // The particle depends on the last sound of the name as read aloud. "1.3" ends in 삼, with a
    // final consonant, and takes 이; "1.2" ends in 이 and takes 가. A closing quotation mark is
    // passed over. For (으)로 a final ㄹ counts like a vowel, so 파일 and 7 (칠) take 로, while 사본 takes
    // 으로.
    const Case cases[] = {
        {"%@ is first", u("영어"), u("이제 영어가 첫 번째입니다.")},
        {"%@ is first", u("한국어"), u("이제 한국어가 첫 번째입니다.")},
        {"%@ is first", u("일본"), u("이제 일본이 첫 번째입니다.")},
        {"%@ is first", u("Quorline 1.3"), u("이제 Quorline 1.3이 첫 번째입니다.")},
        {"%@ is first", u("Quorline 1.2"), u("이제 Quorline 1.2가 첫 번째입니다.")},
        {"Added %@", u("“스페인어”"), u("“스페인어”를 추가했습니다")},
        {"Added %@", u("Chrome"), u("Chrome을 추가했습니다")},
        {"Kept as %@", u("settings.json.damaged"), u("settings.json.damaged로 보관했습니다.")},
        {"Kept as %@", u("파일"), u("파일로 보관했습니다.")},
        {"Kept as %@", u("사본"), u("사본으로 보관했습니다.")},
        {"Kept as %@", u("이름 7"), u("이름 7로 보관했습니다.")},
    };
    for (const Case& c : cases) EXPECT_EQ(L(QString::fromLatin1(c.key), c.name), c.expected) << c.key;
    // A text without a name keeps what it says.
    EXPECT_EQ(L(QStringLiteral("Missing (key)")), u("Missing (key)"));
    L10n::use(AppLanguage::english);
}

TEST(L10n, RememberForSystemWritesAppleLanguages) {
    TempDir dir;
    auto suite = UserDefaults::suite(dir.file("defaults"));
    // Stops the test before the shared function is replaced, so a failure here leaves nothing to
    // restore.
    ASSERT_TRUE(suite);
    auto saved = L10n::systemDefaults;
    // The lambda refers to the local suite, so the saved function goes back right after the one
    // call that needs it, before suite can go out of scope.
    L10n::systemDefaults = [&] { return suite; };
    L10n::rememberForSystem(AppLanguage::chinese);
    L10n::systemDefaults = saved;
    EXPECT_EQ(suite->value("AppleLanguages"), nlohmann::json::array({"zh-Hans"}));
    UserDefaults::removeSuite(dir.file("defaults"));
}

TEST(TextFormat, FillsInSafely) {
    const QLocale c = QLocale::c();
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;
    };
    // Missing arguments become empty text, an unknown or unfinished specifier stays as written,
    // and text given to "%d" is inserted as it is. A "*" takes its width or precision from the
    // arguments: 5, 42, 2, 1.0 gives 42 in five columns, then 1.00. "%.0f" turns 2.5 into 2, since
    // the tie goes to the even digit, and 1.005 prints as 1.00 because its double lies just below.
    const Case cases[] = {
        {"%@ and %@", {"a", "b"}, "a and b"},
        {"%2$@ %1$@", {"a", "b"}, "b a"},
        {"%d/%i/%ld/%lld", {1, -2, 3L, 4LL}, "1/-2/3/4"},
        {"%05.1f|%-4d|%4d|%x|%X|%o|%u", {3.14159, 7, 7, 255, 255, 8, 9u}, "003.1|7   |   7|ff|FF|10|9"},
        {"%.0f %.2f %g %e", {2.5, 1.005, 0.5, 1500.0}, "2 1.00 0.5 1.500000e+03"},
        {"%c%C", {65, 0x263A}, "A\u263A"},
        {"%*d|%.*f", {5, 42, 2, 1.0}, "   42|1.00"},
        {"100%% %@", {"x"}, "100% x"},
        {"%@ %@ %d", {"only"}, "only  "},
        {"%d", {"12"}, "12"},
        {"%@", {2.5}, "2.5"},
        {"trailing %", {}, "trailing %"},
        {"bad %y here", {1}, "bad %y here"},
        {"%1$@ %1$@", {"r"}, "r r"},
        {"%999999999d", {1}, nullptr},
    };
    for (const Case& k : cases) {
        const QString got = TextFormat::format(QString::fromUtf8(k.format), k.args, c);
        // A null expectation marks the case with a huge width, where only the length of the result
        // is bounded.
        if (k.expected) EXPECT_EQ(got, QString::fromUtf8(k.expected)) << k.format;
        else EXPECT_LE(got.size(), 100001) << k.format;
    }
    // The locale changes the decimal sign but adds no grouping mark to the thousands.
    EXPECT_EQ(TextFormat::format("%.2f", {1234.5}, QLocale("es")), "1234,50");
    // Unnumbered specifiers count from one, so both spellings describe the same arguments.
    EXPECT_EQ(TextFormat::signature("%1$@ %2$d"), TextFormat::signature("%@ %d"));
    EXPECT_NE(TextFormat::signature("%@ %d"), TextFormat::signature("%d %@"));
    EXPECT_NE(TextFormat::signature("%d"), TextFormat::signature("%ld"));
    // One argument cannot have two types, so there is no signature at all; the same goes for an
    // unfinished specifier.
    EXPECT_FALSE(TextFormat::signature("%1$@ %1$d"));
    EXPECT_FALSE(TextFormat::signature("50%"));
}
