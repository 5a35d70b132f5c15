// The voice subsystem against the real engine script, started by hand in a
// private test home: the language list and its cache, discovery, pack
// installs, partner fetches and the settings push and pull.
#include <QFile>
#include <memory>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "engine/EngineTestSupport.h"
#include "platform/queues/RunLoop.h"
#include "synthesis/EngineLanguages.h"
#include "synthesis/EngineSettings.h"
#include "synthesis/TTSClient.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoiceDiscovery.h"
#include "synthesis/VoicePartners.h"

namespace {

class RealEngine : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = std::make_unique<enginetest::RunningEngine>(QStringLiteral("120"));
        ASSERT_TRUE(engine_->started) << kServerScript().toStdString();
        ASSERT_TRUE(RunLoop::spinUntil([] { return TTSClient::isUp(); }, 30)) << "the engine did not listen";
        // The engine answers on its socket; the supervisor is not asked to start it.
        ProviderRegistry::prepareEngine = [] { return TTSClient::isUp(); };
    }
    void TearDown() override { engine_.reset(); }

    std::unique_ptr<enginetest::RunningEngine> engine_;
};

std::optional<ProviderRegistry::InstallFailure> install(const QString& code) {
    bool done = false;
    std::optional<ProviderRegistry::InstallFailure> result;
    ProviderRegistry::installExtra(code, [&](const std::optional<ProviderRegistry::InstallFailure>& f) {
        result = f;
        done = true;
    });
    EXPECT_TRUE(RunLoop::spinUntil([&] { return done; }, 30));
    return result;
}

}  // namespace

TEST_F(RealEngine, ListsCachesDiscoversInstallsAndSyncs) {
    // The live list, cached as the bare array.
    const auto list = ProviderRegistry::kokoroLanguages(5);
    ASSERT_TRUE(list.langs && !list.langs->empty());
    EXPECT_FALSE(list.cached);
    QFile cache(ProviderRegistry::cachePath());
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QByteArray bytes = cache.readAll();
    EXPECT_EQ(ProviderRegistry::Json::parse(bytes.constData(), bytes.constData() + bytes.size()), *list.langs);
    ASSERT_TRUE(ProviderRegistry::cachedKokoroVoice("en").has_value());
    // Japanese waits for its pack (its phonemiser), so it offers no engine voice yet.
    EXPECT_FALSE(ProviderRegistry::cachedKokoroVoice("ja").has_value());

    // The catalogue from a live discovery: engine voices, not from the cache.
    bool refreshed = false;
    VoiceCatalog::shared().refresh([&] { refreshed = true; });
    ASSERT_TRUE(RunLoop::spinUntil([&] { return refreshed; }, 20));
    VoiceCatalog& catalog = VoiceCatalog::shared();
    EXPECT_TRUE(catalog.hasEngineVoices());
    EXPECT_FALSE(catalog.listIsCached());
    const auto heart = catalog.lookup("af_heart");
    ASSERT_TRUE(heart.has_value());
    EXPECT_EQ(heart->code, "en-US");
    const auto ko = catalog.capability("ko-KR");
    ASSERT_TRUE(ko.has_value());
    EXPECT_EQ(ko->preferred, Provider::supertonic);
    EXPECT_TRUE(ProviderRegistry::supertonicLanguages().contains("ko"));

    // Pack installs: one this installation cannot make and an unknown code are refused
    // with the engine's message.
    const auto japanese = install("ja-JP");
    ASSERT_TRUE(japanese && japanese->engine);
    EXPECT_TRUE(japanese->errorDescription().startsWith("Japanese needs")) << japanese->errorDescription().toStdString();
    const auto refused = install("xx-XX");
    ASSERT_TRUE(refused && refused->engine);
    EXPECT_EQ(refused->engine->kind, ProviderRegistry::EngineError::Kind::refused);
    EXPECT_EQ(refused->errorDescription(), "Unknown language: xx-XX");

    // Partner voices the engine knows are fetched, others not.
    QStringList fetched;
    bool fetchDone = false;
    VoicePartners::fetch({"jf_gongitsune", "zz_none"}, [&](const QStringList& ids) {
        fetched = ids;
        fetchDone = true;
    });
    ASSERT_TRUE(RunLoop::spinUntil([&] { return fetchDone; }, 20));
    EXPECT_EQ(fetched, QStringList{"jf_gongitsune"});

    // What is pushed comes back in a pull, as the engine's own settings.
    Prefs pushed;
    pushed.voice = "ef_dora";
    pushed.speed = 1.5;
    EngineSettings::push(pushed);
    Prefs mine;
    mine.voice = "af_heart";
    mine.speed = 1.0;
    mine.languages = {{"en-US", Provider::kokoro, "af_heart"}, {"es-ES", Provider::apple, "roa/es"}};
    std::optional<Prefs> adopted;
    ASSERT_TRUE(RunLoop::spinUntil(
        [&] {
            if (!adopted) EngineSettings::pull(mine, [&](const Prefs& p) { adopted = p; });
            RunLoop::spin(0.2);
            return adopted.has_value();
        },
        15));
    EXPECT_EQ(adopted->voice, "ef_dora");
    EXPECT_EQ(adopted->speed, 1.5);
    EXPECT_EQ(adopted->languages[1], (LanguagePref{"es-ES", Provider::kokoro, "ef_dora"}));
    EXPECT_EQ(adopted->languages[0], mine.languages[0]);
}
