// Voice and language orders, picker sections and pop-up filling, language
// names in several interface languages, and voice records' own rules.
#include <QComboBox>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include "VoiceLists.h"

#include "core/L10n.h"
#include "synthesis/VoiceDiscovery.h"
#include "synthesis/VoiceOrdering.h"

namespace {
// Puts the defaults in one place: quality 0, no gender and no accent unless a test sets them.
VoiceOption v(const char* id, const char* name, Provider p, int quality = 0, std::optional<QString> accent = std::nullopt) {
    return VoiceOption{id, name, p, quality, "", accent, true, {}};
}
}  // namespace

TEST(VoiceOrdering, SystemCatalogueAndLanguageOrders) {
    // Higher quality comes first, then the name. The three voices of quality 3 come out as A, Amy,
    // Zed, followed by C with 2 and B with 1; the ids do not follow that order.
    std::vector<VoiceOption> sys = {v("1", "B", Provider::apple, 1), v("3", "A", Provider::apple, 3), v("2", "C", Provider::apple, 2),
                                    v("z", "Zed", Provider::apple, 3), v("a", "Amy", Provider::apple, 3)};
    ProviderRegistry::sortSystemVoices(sys);
    EXPECT_EQ(ids(sys), (QStringList{"3", "a", "z", "2", "1"}));

    // Providers are grouped as kokoro, supertonic, apple. Within kokoro the id alone does not
    // decide, since af_heart comes before af_bella.
    std::vector<VoiceOption> cat = {v("st_en_F1", "", Provider::supertonic), v("af_heart", "", Provider::kokoro),
                                    v("af_sky", "", Provider::kokoro), v("af_new", "", Provider::kokoro),
                                    v("af_bella", "", Provider::kokoro), v("sys", "", Provider::apple)};
    ProviderRegistry::sortCatalogueVoices(cat);
    EXPECT_EQ(ids(cat), (QStringList{"af_heart", "af_bella", "af_new", "af_sky", "st_en_F1", "sys"}));

    auto cap = [](const char* name, Provider p) {
        LanguageCapability c;
        c.name = name;
        c.code = name;
        c.preferred = p;
        return c;
    };
    // The preferred provider outranks the name: Afrikaans is first by alphabet but ends up last
    // because it has only a system voice as its preference. English and Japanese share a provider
    // and are ordered by name.
    std::vector<LanguageCapability> langs = {cap("Afrikaans", Provider::apple), cap("Japanese", Provider::kokoro),
                                             cap("English", Provider::kokoro), cap("Korean", Provider::supertonic)};
    ProviderRegistry::sortCatalogueLanguages(langs);
    QStringList names;
    for (const auto& c : langs) names << c.name;
    EXPECT_EQ(names, (QStringList{"English", "Japanese", "Korean", "Afrikaans"}));
    // Code points, not UTF-16 units: U+FF21 sorts before U+1F600.
    EXPECT_TRUE(ProviderRegistry::plainLess(QString::fromUtf8("\uFF21"), QString::fromUtf8("\U0001F600")));
}

TEST(VoiceOrdering, SectionsAndPopUpFilling) {
    EXPECT_TRUE(ProviderRegistry::sections({}).empty());
    // With a single group there is nothing to tell apart, so the section carries no heading.
    const auto one = ProviderRegistry::sections({v("a", "A", Provider::apple, 1), v("b", "B", Provider::apple, 1)});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FALSE(one[0].heading.has_value());

    // The system voice is passed first but its section comes second, so section order does not
    // follow input order.
    const auto two = ProviderRegistry::sections({v("sys", "S", Provider::apple, 1), v("af_heart", "Heart", Provider::kokoro)});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].heading, QString("Advanced voices"));
    EXPECT_EQ(two[1].heading, QString("System voices"));

    // Once accents are known they split both groups. Kokoro and supertonic voices share one accent
    // section, so af_heart and st_en_F1 are both under American, while system voices get sections
    // of their own.
    const auto accents = ProviderRegistry::sections({
        v("af_heart", "", Provider::kokoro, 0, "American"), v("gmw/en-US", "", Provider::apple, 1, "American"),
        v("bf_emma", "", Provider::kokoro, 0, "British"), v("st_en_F1", "", Provider::supertonic, 0, "American"),
        v("gmw/en", "", Provider::apple, 1, "British")});
    QStringList headings;
    // The dash makes a section without a heading show up in the comparison instead of looking like
    // an empty one.
    for (const auto& s : accents) headings << s.heading.value_or("-");
    EXPECT_EQ(headings, (QStringList{"American", "British", QString::fromUtf8("System · American"), QString::fromUtf8("System · British")}));
    EXPECT_EQ(ids(accents[0].voices), (QStringList{"af_heart", "st_en_F1"}));

    QComboBox box;
    VoiceOption heart = v("af_heart", "Heart", Provider::kokoro);
    heart.gender = "Female";
    ProviderRegistry::fill(&box, {v("sys", "Sys", Provider::apple, 1), heart}, "af_heart");
    // Two headings and two voices: row 0 is a heading, 1 is Heart, 2 is a heading and 3 is Sys.
    ASSERT_EQ(box.count(), 4);
    EXPECT_EQ(box.itemText(0), "Advanced voices");
    // Headings are ordinary rows that have been disabled, so a heading shifts the index of each
    // voice below it.
    EXPECT_FALSE(qobject_cast<QStandardItemModel*>(box.model())->item(0)->isEnabled());
    EXPECT_EQ(box.itemText(1), QString::fromUtf8("  Heart · Female"));
    EXPECT_EQ(ProviderRegistry::selectedVoiceID(&box), QString("af_heart"));
    // Disabling a row stops the user from picking it, but not setCurrentIndex. selectedVoiceID
    // therefore has to recognise a heading and return nothing.
    box.setCurrentIndex(2);
    EXPECT_FALSE(ProviderRegistry::selectedVoiceID(&box).has_value());  // a heading
    // Filling again replaces the old rows. One group needs no heading, so a single row remains,
    // and a selected id that is not in the list adds none.
    ProviderRegistry::fill(&box, {v("sys", "Sys", Provider::apple, 1)}, "gone");
    EXPECT_EQ(box.count(), 1);
}

TEST(VoiceOrdering, LanguageNamesFollowTheInterfaceLanguage) {
    // The interface language is global to the process. It is put back at the end so that later
    // tests do not run in Spanish.
    const AppLanguage saved = L10n::language();
    struct Case {
        AppLanguage ui;
        const char* code;
        const char* display;
        const char* shortName;
        const char* menu;
    };
    // The display name keeps the region, while the short and menu names drop it, so zh-CN and
    // zh-TW both become "chino". The menu name differs from the short one in its capital:
    // "Japonés" against "japonés". A code with no known name comes back as "Xx-YY" from all three.
    const Case cases[] = {
        {AppLanguage::english, "en-GB", "English (United Kingdom)", "English", "English"},
        {AppLanguage::english, "xx-YY", "Xx-YY", "Xx-YY", "Xx-YY"},
        {AppLanguage::english, "zh-TW", "Chinese (Taiwan)", "Chinese", "Chinese"},
        {AppLanguage::japanese, "en-GB", "英語 (イギリス)", "英語", "英語"},
        {AppLanguage::spanish, "ja-JP", "Japonés (Japón)", "japonés", "Japonés"},
        {AppLanguage::spanish, "zh-CN", "Chino (China)", "chino", "Chino"},
        {AppLanguage::spanish, "zh-TW", "Chino (Taiwán)", "chino", "Chino"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        L10n::use(c.ui);
        EXPECT_EQ(ProviderRegistry::displayName(c.code), QString::fromUtf8(c.display));
        EXPECT_EQ(ProviderRegistry::shortName(c.code), QString::fromUtf8(c.shortName));
        EXPECT_EQ(ProviderRegistry::menuName(c.code), QString::fromUtf8(c.menu));
    }
    L10n::use(saved);
}

// A system voice that is named only by its language, in English, is named by
// the language in the interface language; a voice with a name of its own
// keeps it.
TEST(VoiceOrdering, SystemVoicesNamedByTheirLanguageFollowTheInterfaceLanguage) {
    const AppLanguage saved = L10n::language();
    struct Case {
        AppLanguage ui;
        const char* code;
        const char* id;
        const char* name;
    };
    const Case cases[] = {
        {AppLanguage::english, "ja-JP", "jpx/ja", "Japanese"},
        {AppLanguage::japanese, "ja-JP", "jpx/ja", "日本語"},
        {AppLanguage::korean, "ko-KR", "ko", "한국어"},
        {AppLanguage::japanese, "en-GB", "gmw/en-GB-x-rp", "English (Received Pronunciation)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Has to come before appleVoices(), whose names depend on the language in force when it is
        // called.
        L10n::use(c.ui);
        const auto all = ProviderRegistry::appleVoices();
        // Stops the test here if the system offers no voice for the code; at() below would throw
        // for a missing key.
        ASSERT_TRUE(all.count(c.code));
        const auto& list = all.at(c.code);
        const auto found = std::find_if(list.begin(), list.end(), [&](const VoiceOption& o) { return o.id == c.id; });
        ASSERT_NE(found, list.end());
        EXPECT_EQ(found->name, QString::fromUtf8(c.name));
    }
    L10n::use(saved);
}

TEST(VoiceRecords, RulesOfTheValueTypes) {
    // Raw provider names are case-sensitive, unlike the language codes in the next check.
    EXPECT_FALSE(Providers::fromRaw("Kokoro").has_value());
    EXPECT_TRUE(ProviderFacts::wordTimings(Provider::kokoro, "ZH-HANT"));
    EXPECT_FALSE(ProviderFacts::wordTimings(Provider::kokoro, "ko-KR"));
    EXPECT_FALSE(ProviderFacts::wordTimings(Provider::supertonic, "en-US"));
    EXPECT_TRUE(ProviderFacts::wordTimings(Provider::apple, "ko-KR"));
    const auto& t = ProviderRegistry::kokoroTimedLanguages();
    // This is a separate answer from ProviderFacts, which denies supertonic word timings even for
    // en-US. Here supertonic gets words for ko-KR and block only for yue-HK, while kokoro gets
    // block for ko-KR.
    EXPECT_EQ(ProviderRegistry::wordTiming(Provider::supertonic, "yue-HK", t), WordTiming::block);
    EXPECT_EQ(ProviderRegistry::wordTiming(Provider::supertonic, "ko-KR", t), WordTiming::words);
    EXPECT_EQ(ProviderRegistry::wordTiming(Provider::kokoro, "ko-KR", t), WordTiming::block);
    EXPECT_FALSE(wordTimingFromRaw(3).has_value());

    LanguageCapability c;
    c.code = "ja-JP";
    c.needsExtra = "ja";
    c.preferred = Provider::kokoro;
    c.voices = {v("jf_alpha", "A", Provider::kokoro), v("st_ja_F1", "B", Provider::supertonic), v("sys", "C", Provider::apple, 1)};
    // A missing pack hides only the kokoro voice; the supertonic and system voices of the same
    // language stay usable.
    EXPECT_EQ(ids(c.usableVoices()), (QStringList{"st_ja_F1", "sys"}));
    // The preferred provider, kokoro, has no usable voice left, so the default falls to the first
    // usable one.
    EXPECT_EQ(c.defaultVoice()->id, "st_ja_F1");
    c.needsExtra.reset();
    c.preferred = Provider::supertonic;
    // With the pack present jf_alpha is usable and listed first, yet the preferred provider now
    // decides.
    EXPECT_EQ(c.defaultVoice()->id, "st_ja_F1");
    c.voices.clear();
    EXPECT_FALSE(c.defaultVoice().has_value());
    EXPECT_FALSE(c.isAvailable());

    VoiceOption g = v("x", "Name", Provider::kokoro);
    // An empty gender leaves out the separator as well.
    EXPECT_EQ(g.label(), "Name");
    g.gender = "Nonbinary";
    EXPECT_EQ(g.label(), QString::fromUtf8("Name · Nonbinary"));

    // A higher rank is better, and the line for a good voice lies between 4 and 5. An id from
    // another provider, st_ko_F1, gets 6 and passes.
    EXPECT_EQ(KokoroGrade::rank("af_sky"), 5);
    EXPECT_TRUE(KokoroGrade::isGood("af_sky"));
    EXPECT_EQ(KokoroGrade::rank("bm_lewis"), 4);
    EXPECT_FALSE(KokoroGrade::isGood("bm_lewis"));
    EXPECT_EQ(KokoroGrade::rank("st_ko_F1"), 6);
    EXPECT_TRUE(KokoroGrade::isGood("st_ko_F1"));
    EXPECT_EQ(ProviderRegistry::language("jf_alpha"), "ja-JP");
    // An unknown prefix falls back to en-GB, and so does an empty id, so the first character must
    // not be read unchecked.
    EXPECT_EQ(ProviderRegistry::language("qf_x"), "en-GB");
    EXPECT_EQ(ProviderRegistry::language(""), "en-GB");

    LanguageCapability missing;
    missing.needsExtra = "ja";
    const LanguagePref kokoro{"ja-JP", Provider::kokoro, "jf_alpha"};
    // A capability that names a missing pack blocks a kokoro preference. With no capability at all
    // the answer is yes, so an unknown language is not treated as a missing pack.
    EXPECT_FALSE(ProviderRegistry::canSpeakNow(kokoro, missing, false));
    EXPECT_TRUE(ProviderRegistry::canSpeakNow(kokoro, std::nullopt, false));
}
