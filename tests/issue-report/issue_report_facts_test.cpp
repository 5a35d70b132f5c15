// The facts a report carries, read from a real installation (the speech
// engine in a test home, the recogniser and the voices this machine has):
// the models named are the ones in use, with their real sizes, and voices go
// by the names the user sees.
#include <gtest/gtest.h>

#include "core/PrefsStore.h"
#include "shell/IssueReport.h"
#include "support/ReadingEngineHome.h"
#include "synthesis/VoiceCatalog.h"

namespace {

QString row(const IssueReport::Fields& rows, const QString& label) {
    for (const auto& [l, v] : rows)
        if (l == label) return v;
    return {};
}

}  // namespace

TEST(IssueReportFacts, TheModelsInUseAreNamedWithTheirRealSizes) {
    readingtest::homeRoot(QStringLiteral("ql-report-"));
    ASSERT_TRUE(readingtest::prepareEngine());
    Prefs prefs = PrefsStore::load();
    prefs.languages = {{"en-US", Provider::kokoro, "af_heart"}, {"it-IT", Provider::kokoro, "if_sara"}};
    prefs.voice = "af_heart";
    PrefsStore::save(prefs);
    bool refreshed = false;
    VoiceCatalog::shared().refresh([&] { refreshed = true; });
    ASSERT_TRUE(RunLoop::spinUntil([&] { return refreshed; }, 30));

    const IssueReport::Facts facts = IssueReport::collect();
    const IssueReport::Fields rows = IssueReport::fields(facts);
    const QString text = IssueReport::diagnosticsText(rows, std::nullopt);

    // The recogniser in use, by its own name, with the size of its model folder.
    ASSERT_EQ(facts.dictationModel.kind, IssueReport::ModelState::installed) << text.toStdString();
    EXPECT_GT(facts.dictationModel.bytes, 1000000) << text.toStdString();
    const QString dictation = row(rows, "Dictation model");
    EXPECT_TRUE(dictation.startsWith("whisper ") || dictation.startsWith("pocketsphinx ")) << dictation.toStdString();
    EXPECT_FALSE(dictation.contains("ggml")) << dictation.toStdString();

    // Each declared language's voice model, found on disk.
    ASSERT_GE(facts.voiceModels.size(), 2u) << text.toStdString();
    for (const IssueReport::VoiceModel& m : facts.voiceModels)
        EXPECT_GT(m.bytes, 100000) << m.name.toStdString() << ": " << m.bytes;
    EXPECT_NE(row(rows, "Voice models"), "none on disk");

    // Voices by name and speaker, never by the engine's family and id.
    const QString languages = row(rows, "Languages");
    EXPECT_FALSE(languages.contains("kokoro")) << languages.toStdString();
    EXPECT_TRUE(languages.startsWith("en-US Heart (")) << languages.toStdString();
    EXPECT_TRUE(row(rows, "Reading").startsWith("voice Heart (")) << row(rows, "Reading").toStdString();
    readingtest::stopEngine();
}
