// The settings store's voice facts answer from the voice subsystem.
#include <gtest/gtest.h>

#include "VoicesEnv.h"
#include "core/PrefsStore.h"
#include "synthesis/VoiceFacts.h"

// Seeds the environment with a cache of one Japanese voice, installs VoiceFacts and then asks
// through PrefsStore alone, so the answers show that the two are joined.
TEST(VoiceFacts, TheStoreAsksTheRealVoiceSubsystem) {
    const QByteArray cache = R"([{"code":"ja-JP","voices":[{"id":"jf_alpha"}]}])";
    VoicesEnv::shared().reset(&cache);
    VoiceFacts::install();
    const PrefsStore::VoiceFacts facts = PrefsStore::voiceFacts();
    EXPECT_EQ(facts.languageForKokoroVoice("jf_alpha"), "ja-JP");
    // The bare "ja" has to find the cached "ja-JP"; the pair gives back the full code with the
    // voice id.
    const auto cached = facts.cachedKokoroVoice("ja");
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(*cached, (std::pair<QString, QString>{"ja-JP", "jf_alpha"}));
    const auto voices = facts.installedSystemVoices();
    ASSERT_FALSE(voices.empty());
    EXPECT_TRUE(std::any_of(voices.begin(), voices.end(), [](const auto& v) { return v.identifier == "gmw/en-US" && v.language == "en-US"; }));
    EXPECT_EQ(facts.bestAppleVoice("en-US"), QString("gmw/en-US"));
}
