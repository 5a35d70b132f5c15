// Discovery over the loopback engine and the installed espeak-ng voices, and
// the catalogue's one-discovery-at-a-time refresh.
#include <gtest/gtest.h>

#include "VoiceLists.h"

#include "VoicesEnv.h"
#include "core/L10n.h"
#include "platform/audio/SystemVoices.h"
#include "platform/queues/NotificationCenter.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoiceDiscovery.h"

namespace {
// Rows with the same code are merged into one capability. Between them they cover a provider left
// out, which counts as Kokoro, a missing name, genders in different case, a language without
// voices and a row without a code.
const QByteArray kLive = R"({"languages":[
 {"code":"ja-JP","provider":"kokoro","needs_extra":"misaki[ja]","romanize":true,"voices":[{"id":"jf_alpha","name":"Alpha","gender":"female","fetched":true}]},
 {"code":"ja-JP","provider":"supertonic","voices":[{"id":"st_ja_F1","name":"Aria","gender":"FEMALE"}]},
 {"code":"en-US","voices":[{"id":"af_sky"},{"id":"af_heart","name":"Heart","gender":"female","spoken_by":"festival slt"}]},
 {"code":"en-US","provider":"supertonic","voices":[{"id":"st_en_F1"}]},
 {"code":"ko-KR","provider":"kokoro","voices":[{"id":"kf_x","name":"X"}]},
 {"code":"ko-KR","provider":"supertonic","voices":[{"id":"st_ko_F1","name":"Female 1"}]},
 {"code":"xx-ZZ","voices":[]},
 {"provider":"kokoro","voices":[{"id":"nocode"}]}
]})";

// The pointer leads into the caller's vector and is null when the code is absent, hence the
// ASSERT_TRUE before it is used.
const LanguageCapability* find(const std::vector<LanguageCapability>& caps, const char* code) {
    for (const auto& c : caps)
        if (c.code == QLatin1String(code)) return &c;
    return nullptr;
}

}  // namespace

TEST(Discovery, MergesTheEngineListWithTheSystemVoices) {
    VoicesEnv& env = VoicesEnv::shared();
    env.reset();
    env.server.setHandler([](const HttpExchange&) { return HttpReply{200, kLive}; });
    // A set to start from; the expectation below of exactly ja, en and ko shows that a list with
    // Supertonic rows replaces it.
    ProviderRegistry::noteSupertonicLanguages({"zz"});
    const auto caps = ProviderRegistry::discover(2);
    EXPECT_FALSE(ProviderRegistry::lastDiscoveryUsedCache());

    const LanguageCapability* ja = find(caps, "ja-JP");
    ASSERT_TRUE(ja);
    EXPECT_EQ(ja->needsExtra, QString("misaki[ja]"));
    EXPECT_TRUE(ids(ja->voices).contains("jf_alpha"));
    EXPECT_TRUE(ids(ja->voices).contains("st_ja_F1"));  // kept while the pack is missing
    // voices holds what is listed and usableVoices what can speak now. With misaki[ja] missing,
    // jf_alpha is in the first but not the second, and Kokoro cannot be the preferred provider.
    EXPECT_FALSE(ids(ja->usableVoices()).contains("jf_alpha"));
    EXPECT_NE(ja->preferred, Provider::kokoro);
    // The rows say "female" and "FEMALE"; whichever voice comes first must read "Female".
    EXPECT_EQ(ja->voices.front().gender, "Female");

    const LanguageCapability* en = find(caps, "en-US");
    ASSERT_TRUE(en);
    EXPECT_FALSE(ids(en->voices).contains("st_en_F1"));  // Kokoro times English words as finely
    EXPECT_EQ(en->preferred, Provider::kokoro);
    // The reply names af_sky first, so this order cannot come from the reply itself.
    EXPECT_EQ(ids(en->voices).mid(0, 2), (QStringList{"af_heart", "af_sky"}));  // grade A before C-
    EXPECT_EQ(en->voices[1].name, "af_sky");                                    // no name: the id
    EXPECT_FALSE(en->voices[1].fetched);
    EXPECT_EQ(en->voices[0].spokenBy, "festival slt");  // the voice that really speaks the id
    EXPECT_EQ(en->voices[1].spokenBy, QString());
    // espeak-ng's American English voice is listed under the same code, last.
    ASSERT_TRUE(std::any_of(en->voices.begin(), en->voices.end(),
                            [](const VoiceOption& v) { return v.provider == Provider::apple; }));
    EXPECT_EQ(en->voices.back().provider, Provider::apple);
    EXPECT_EQ(en->voices.back().quality, 1);

    const LanguageCapability* ko = find(caps, "ko-KR");
    ASSERT_TRUE(ko);
    EXPECT_TRUE(ids(ko->voices).contains("st_ko_F1"));  // Kokoro only blocks Korean
    EXPECT_EQ(ko->preferred, Provider::supertonic);

    const LanguageCapability* xx = find(caps, "xx-ZZ");
    ASSERT_TRUE(xx);
    // A language without voices stays in the result but is not available, and its preference falls
    // to the system provider.
    EXPECT_TRUE(xx->voices.empty());
    EXPECT_EQ(xx->preferred, Provider::apple);
    EXPECT_FALSE(xx->isAvailable());

    // "en" is in the set though st_en_F1 was dropped above: the set follows the engine's rows, not
    // the merged voices. Regions are cut off, so ja-JP counts as ja.
    EXPECT_EQ(ProviderRegistry::supertonicLanguages(), (QSet<QString>{"ja", "en", "ko"}));
    EXPECT_EQ(ProviderRegistry::romanizable(), (QSet<QString>{"ja"}));

    // Languages: Kokoro-preferred first, then Supertonic, then system voices.
    for (size_t i = 1; i < caps.size(); ++i)
        EXPECT_LE(Providers::rank(caps[i - 1].preferred), Providers::rank(caps[i].preferred));

    // A later list without Supertonic keeps the Supertonic set; romanizable follows every list.
    env.server.setHandler([](const HttpExchange&) {
        return HttpReply{200, R"({"languages":[{"code":"fr-FR","voices":[{"id":"ff_siwis"}]}]})"};
    });
    ProviderRegistry::discover(2);
    EXPECT_EQ(ProviderRegistry::supertonicLanguages(), (QSet<QString>{"ja", "en", "ko"}));
    EXPECT_TRUE(ProviderRegistry::romanizable().isEmpty());
}

TEST(Discovery, UsesTheCacheWhenTheEngineIsDown) {
    // The cache holds the bare array, without the "languages" object that surrounds it in the
    // engine's reply.
    const QByteArray cache = R"([{"code":"ja-JP","voices":[{"id":"jf_alpha","fetched":true}]}])";
    VoicesEnv& env = VoicesEnv::shared();
    env.reset(&cache);
    // Has to follow reset, which makes engineIsUp answer true again.
    ProviderRegistry::engineIsUp = [] { return false; };
    const auto caps = ProviderRegistry::discover(1);
    EXPECT_TRUE(ProviderRegistry::lastDiscoveryUsedCache());
    const LanguageCapability* ja = find(caps, "ja-JP");
    ASSERT_TRUE(ja);
    EXPECT_EQ(ja->voices.front().id, "jf_alpha");

    env.reset();
    ProviderRegistry::engineIsUp = [] { return false; };
    const auto only = ProviderRegistry::discover(1);
    // False although the engine is down: the flag tells that cached data was used, and reset has
    // removed the file.
    EXPECT_FALSE(ProviderRegistry::lastDiscoveryUsedCache());
    for (const auto& c : only) {
        EXPECT_EQ(c.preferred, Provider::apple) << c.code.toStdString();
        EXPECT_FALSE(c.needsExtra.has_value());
    }
    EXPECT_FALSE(only.empty());  // the installed espeak-ng voices
}

// The first request starts a discovery, and the two made while it runs share a single follow-up,
// so three requests cost two discoveries. The gate holds a discovery before it delivers, which
// lets the test look at the states in between.
TEST(Catalog, RequestsDuringADiscoveryCollapseIntoOneFollowUp) {
    VoicesEnv& env = VoicesEnv::shared();
    env.reset();
    ProviderRegistry::engineIsUp = [] { return false; };
    VoiceCatalog& catalog = VoiceCatalog::shared();
    int posts = 0;
    auto token = NotificationCenter::shared().addObserver(VoiceCatalog::voiceCatalogChanged(),
                                                          [&](const Notification&) { ++posts; });
    auto gate = std::make_shared<QSemaphore>(0);
    ProviderRegistry::setTestGate(gate);
    // Discoveries are counted for the whole process, so the test compares with the count at its
    // start.
    const int before = ProviderRegistry::discoveries();
    std::vector<int> order;

    catalog.refresh([&] { order.push_back(1); });
    catalog.refresh([&] { order.push_back(2); });
    catalog.refresh([&] { order.push_back(3); });
    EXPECT_TRUE(catalog.isRefreshing());
    EXPECT_TRUE(catalog.isRefreshPending());
    // The count goes up before the gate lets anything through, so before + 1 means a discovery
    // that has started but not delivered.
    ASSERT_TRUE(RunLoop::spinUntil([&] { return ProviderRegistry::discoveries() == before + 1; }, 15));
    RunLoop::spin(0.1);
    EXPECT_EQ(posts, 0);  // held at the gate: nothing delivered yet
    EXPECT_TRUE(order.empty());

    gate->release();  // the first discovery delivers; the follow-up starts
    ASSERT_TRUE(RunLoop::spinUntil([&] { return ProviderRegistry::discoveries() == before + 2; }, 15));
    RunLoop::spin(0.1);
    EXPECT_EQ(posts, 1);
    // The callbacks, the first request's included, wait for the follow-up, though the first result
    // has already been posted.
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(catalog.isRefreshPending());

    gate->release();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return order.size() == 3; }, 15));
    // The gate is taken out so that discoveries in later tests do not wait on it. The spin then
    // leaves time for an unwanted third discovery to show.
    ProviderRegistry::setTestGate(nullptr);
    RunLoop::spin(0.3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(ProviderRegistry::discoveries(), before + 2);  // exactly one follow-up
    EXPECT_FALSE(catalog.isRefreshing());
}

TEST(Catalog, RefreshesOnlyWhenEngineVoicesAreMissingOrCached) {
    VoicesEnv& env = VoicesEnv::shared();
    env.reset();
    ProviderRegistry::engineIsUp = [] { return false; };
    VoiceCatalog& catalog = VoiceCatalog::shared();
    VoiceOption engineVoice{"af_heart", "Heart", Provider::kokoro, 0, "Female", std::nullopt, true, {}};
    LanguageCapability en;
    en.code = "en-US";
    en.voices = {engineVoice};
    en.preferred = Provider::kokoro;

    // The second argument says whether the list came from the cache. Engine voices from a live
    // list leave nothing to refresh.
    catalog.adopt({en}, false);
    const int before = ProviderRegistry::discoveries();
    catalog.refreshIfMissingEngineVoices();
    EXPECT_FALSE(catalog.isRefreshing());

    // The same voices, now marked as cached, are reason enough to refresh. The call after that
    // finds a discovery running and becomes its follow-up.
    catalog.adopt({en}, true);
    catalog.refreshIfMissingEngineVoices();
    EXPECT_TRUE(catalog.isRefreshing());
    catalog.refreshIfMissingEngineVoices();
    EXPECT_TRUE(catalog.isRefreshPending());
    ASSERT_TRUE(RunLoop::spinUntil([&] { return !catalog.isRefreshing(); }, 20));
    // The three calls add 0, 1 and 1: nothing for the live list, one discovery for the cached list
    // and one follow-up.
    EXPECT_EQ(ProviderRegistry::discoveries(), before + 2);
    EXPECT_FALSE(catalog.hasEngineVoices());  // engine down, no cache: system voices only
}

// Who a reply says read a voice: another than the list names has the list
// discovered again, once for each change; the bar's name of a voice read by
// a backup carries it, and why, in the interface language.
TEST(Catalog, AReplyNamingAnotherReaderRefreshesTheListOnceAndTheNameCarriesTheBackup) {
    VoicesEnv& env = VoicesEnv::shared();
    env.reset();
    ProviderRegistry::engineIsUp = [] { return false; };
    VoiceCatalog& catalog = VoiceCatalog::shared();
    const QString slow = QStringLiteral("festival slt (this computer is too slow for the Kokoro voices)");
    VoiceOption heart{"af_heart", "Heart", Provider::kokoro, 0, "Female", std::nullopt, true, QStringLiteral("Kokoro")};
    LanguageCapability en;
    en.code = "en-US";
    en.voices = {heart};
    en.preferred = Provider::kokoro;
    catalog.adopt({en}, false);

    const int before = ProviderRegistry::discoveries();
    catalog.noteSpokenBy("af_heart", "Kokoro");
    EXPECT_FALSE(catalog.isRefreshing()) << "the list names who read";
    catalog.noteSpokenBy("af_heart", slow);
    EXPECT_TRUE(catalog.isRefreshing());
    ASSERT_TRUE(RunLoop::spinUntil([&] { return !catalog.isRefreshing(); }, 20));
    // The discovery ran with the engine down and left no engine voices in the catalogue, so the
    // Kokoro entry is put back. The mismatch is then the same as before, and the catalogue must
    // remember that it has already asked.
    catalog.adopt({en}, false);  // an engine whose list still says Kokoro
    catalog.noteSpokenBy("af_heart", slow);
    EXPECT_FALSE(catalog.isRefreshing()) << "asked again for the same change";
    EXPECT_EQ(ProviderRegistry::discoveries(), before + 1);

    const AppLanguage saved = L10n::language();
    struct Case {
        AppLanguage ui;
        const char* spokenBy;
        const char* shown;
    };
    // The reader is shown only when a reason follows in brackets: plain "festival slt" leaves
    // "Heart" alone. A known reason is translated, while the reader's name and details such as a
    // module name or the 3 in "3 failed starts" are carried over.
    const Case cases[] = {
        {AppLanguage::english, "Kokoro", "Heart"},
        {AppLanguage::english, "festival slt", "Heart"},
        {AppLanguage::english, "festival slt (the Kokoro voices are not installed)",
         "Heart \u2014 festival slt (the Kokoro voices are not installed)"},
        {AppLanguage::english, "espeak-ng en-us+f1 (the Kokoro voices could not speak: it broke)",
         "Heart \u2014 espeak-ng en-us+f1 (the Kokoro voices could not speak: it broke)"},
        {AppLanguage::spanish, "festival slt (this computer is too slow for the Kokoro voices)",
         "Heart \u2014 festival slt (este ordenador es demasiado lento para las voces Kokoro)"},
        // The reasons beyond the Kokoro ones, their details kept as the engine gave them.
        {AppLanguage::japanese, "espeak-ng en-us+f1 (the Kokoro voices could not speak: kokoro did not answer in time)",
         "Heart \u2014 espeak-ng en-us+f1 (Kokoro の音声が読み上げられませんでした: kokoro "
         "が時間内に応答しませんでした)"},
        {AppLanguage::chinese, "espeak-ng en-us (the neural voice does not load: No module named 'piper')",
         "Heart \u2014 espeak-ng en-us (无法加载神经网络语音：No module named 'piper')"},
        {AppLanguage::korean, "espeak-ng en-us (festival gave up after 3 failed starts)",
         "Heart \u2014 espeak-ng en-us (festival이 시작에 3번 실패한 뒤 포기했습니다)"},
        {AppLanguage::spanish,
         "espeak-ng en-us (the neural voice is not installed (en_US-joe-medium): run scripts/setup)",
         "Heart \u2014 espeak-ng en-us (la voz neuronal no está instalada (en_US-joe-medium): ejecute scripts/setup)"},
        {AppLanguage::japanese, "espeak-ng en-us (flite sent 10 bytes of audio, not 20)",
         "Heart \u2014 espeak-ng en-us (flite が送った音声は 10 バイトで、20 バイトではありませんでした)"},
        // A reason the engine did not give before stays as it came.
        {AppLanguage::japanese, "festival slt (a reason of tomorrow)",
         "Heart \u2014 festival slt (a reason of tomorrow)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spokenBy);
        L10n::use(c.ui);
        heart.spokenBy = QString::fromUtf8(c.spokenBy);
        EXPECT_EQ(VoiceCatalog::nameWithBackup("Heart", heart).toStdString(), c.shown);
    }
    L10n::use(saved);
    // Without a catalogue entry there is no reader to name, so the plain name comes back.
    EXPECT_EQ(VoiceCatalog::nameWithBackup("Heart", std::nullopt).toStdString(), "Heart");
}

TEST(Catalog, QueriesFollowPacksGradesAndAccents) {
    VoiceCatalog& catalog = VoiceCatalog::shared();
    auto v = [](const char* id, Provider p) {
        return VoiceOption{id, id, p, p == Provider::apple ? 1 : 0, "", std::nullopt, true, {}};
    };
    LanguageCapability ja;
    ja.code = "ja-JP";
    ja.voices = {v("jf_alpha", Provider::kokoro), v("st_ja_F1", Provider::supertonic)};
    ja.needsExtra = "misaki[ja]";
    LanguageCapability us;
    us.code = "en-US";
    us.voices = {v("af_heart", Provider::kokoro), v("af_sky", Provider::kokoro), v("am_adam", Provider::kokoro),
                 v("gmw/en-US", Provider::apple)};
    LanguageCapability gb;
    gb.code = "en-GB";
    gb.voices = {v("bf_emma", Provider::kokoro), v("bm_lewis", Provider::kokoro), v("gmw/en", Provider::apple)};
    LanguageCapability zh;
    zh.code = "zh-CN";
    zh.voices = {v("zf_xiaobei", Provider::kokoro), v("zm_yunxi", Provider::kokoro)};
    catalog.adopt({ja, us, gb, zh}, false);

    // lookup passes over a voice whose pack is missing: needsExtra blocks the Kokoro voice, while
    // the Supertonic voice of the same language is still found.
    EXPECT_FALSE(catalog.lookup("jf_alpha").has_value());
    ASSERT_TRUE(catalog.lookup("st_ja_F1").has_value());
    EXPECT_EQ(catalog.lookup("st_ja_F1")->code, "ja-JP");
    EXPECT_FALSE(catalog.capability("ja").has_value());

    // af_sky is C- (kept), am_adam F+ (weak) unless kept; all-weak languages keep every voice.
    EXPECT_EQ(ids(catalog.voices("en-US", {})), (QStringList{"af_heart", "af_sky", "gmw/en-US"}));
    // A kept id is exempt from the grade filter and returns to its place in the list, before the
    // system voice.
    EXPECT_EQ(ids(catalog.voices("en-US", {"am_adam"})), (QStringList{"af_heart", "af_sky", "am_adam", "gmw/en-US"}));
    EXPECT_EQ(ids(catalog.voices("zh-CN", {})), (QStringList{"zf_xiaobei", "zm_yunxi"}));
    EXPECT_TRUE(catalog.voices("fr-FR", {}).empty());

    // Passing true asks for both accents. The American voices come first even though the
    // preference is British, and the weak am_adam and bm_lewis stay out.
    const auto both = catalog.pickerOptions(LanguagePref{"en-GB", Provider::kokoro, "bf_emma"}, true);
    QStringList accents;
    for (const auto& o : both) accents << o.accent.value_or("-");
    EXPECT_EQ(ids(both), (QStringList{"af_heart", "af_sky", "gmw/en-US", "bf_emma", "gmw/en"}));
    EXPECT_EQ(accents, (QStringList{"American", "American", "American", "British", "British"}));
    const auto british = catalog.pickerOptions(LanguagePref{"en-GB", Provider::kokoro, "bf_emma"}, false);
    EXPECT_EQ(ids(british), (QStringList{"bf_emma", "gmw/en"}));
    // With one accent in the list there is nothing to tell apart, so no label is set.
    EXPECT_FALSE(british.front().accent.has_value());

    // A language the catalogue does not hold is assumed to speak, but a language it does hold must
    // list the chosen voice: ko-KR passes, while en-US with no/such-voice does not.
    const auto items = ProviderRegistry::readAsItems(
        {LanguagePref{"ja-JP", Provider::kokoro, "jf_alpha"}, LanguagePref{"ko-KR", Provider::kokoro, "kf_x"},
         LanguagePref{"en-US", Provider::apple, "gmw/en-US"}, LanguagePref{"en-US", Provider::apple, "no/such-voice"}});
    ASSERT_EQ(items.size(), 4u);
    EXPECT_FALSE(items[0].speaks);  // pack missing
    EXPECT_TRUE(items[1].speaks);   // not in the catalogue
    EXPECT_TRUE(items[2].speaks);
    EXPECT_FALSE(items[3].speaks);
    EXPECT_EQ(items[0].name, "Japanese");
    // The catalogue is shared by the whole process, so the list made up here is taken out again
    // for later tests.
    catalog.adopt({}, false);
}

TEST(SystemVoices, ListsTheInstalledEspeakVoicesWithRegions) {
    const auto all = SystemVoices::all();
    ASSERT_FALSE(all.empty());
    // In espeak-ng, mb/ marks the MBROLA voices, which need voice data of their own besides
    // espeak-ng, so they must not be listed.
    for (const auto& v : all) EXPECT_FALSE(v.identifier.startsWith("mb/")) << v.identifier.toStdString();
    const auto us = SystemVoices::withIdentifier("gmw/en-US");
    ASSERT_TRUE(us.has_value());
    EXPECT_EQ(us->language, "en-US");
    EXPECT_EQ(us->name, "English (America)");
    EXPECT_EQ(us->quality, 1);
    EXPECT_FALSE(SystemVoices::withIdentifier("gmw/en-us").has_value());  // exact identifiers only

    // An espeak-ng code gains a region and its usual case: ja becomes ja-JP and cmn becomes zh-CN.
    // A variant as in en-gb-x-rp is dropped, and a region already given, as in es-419, is kept.
    const std::pair<const char*, const char*> codes[] = {
        {"en-us", "en-US"}, {"en-gb-x-rp", "en-GB"}, {"ja", "ja-JP"},      {"cmn", "zh-CN"},
        {"yue", "yue-HK"},  {"ko", "ko-KR"},         {"es-419", "es-419"},
    };
    for (const auto& [in, out] : codes) EXPECT_EQ(SystemVoices::localeCode(in), out) << in;

    // The best system voice of a region falls back to any region of the language.
    EXPECT_EQ(ProviderRegistry::bestAppleVoice("en-US"), QString("gmw/en-US"));
    // Only the language is checked, since which English voice stands in depends on the voices
    // installed.
    const auto anyEnglish = ProviderRegistry::bestAppleVoice("en-NZ");
    ASSERT_TRUE(anyEnglish.has_value());
    EXPECT_TRUE(SystemVoices::withIdentifier(*anyEnglish)->language.startsWith("en"));
    // A language with no system voice at all gives an empty result rather than a voice of another
    // language.
    EXPECT_FALSE(ProviderRegistry::bestAppleVoice("qq-QQ").has_value());
}
