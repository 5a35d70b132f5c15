// A sentence of English and Korean through the real speech engine and the
// system synthesiser: routed, rendered run by run, stitched into one WAV whose
// words cover every word of the sentence in order.
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "engine/EngineTestSupport.h"
#include "platform/text/TextBreaks.h"
#include "synthesis/EngineProcess.h"
#include "synthesis/LanguageRouter.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/Stitcher.h"
#include "synthesis/Supervisor.h"

using namespace enginetest;

TEST(MixedRun, EnglishAndKoreanStitchIntoOneTimedFile) {
    (void)home();
    EngineReaper reaper;
    EngineProcess::setSetupAllowedInTestHome(true);
    RunSynthesizer::vocabulary() = [] { return std::vector<VocabEntry>{}; };
    Supervisor& sup = Supervisor::shared();
    inBackground([&] { return sup.install(); });
    ASSERT_TRUE(EngineProcess::isInstalled());
    ASSERT_TRUE(inBackground([&] { return sup.prepareReading(); }));

    const QString sentence = QString::fromUtf8("Rent is due on Friday, 임대료는 금요일까지 내야 합니다.");
    const int offset = 12;  // the sentence's place in a longer reading
    const std::vector<LanguagePref> languages{{"en-US", Provider::kokoro, "af_heart"},
                                              {"ko-KR", Provider::apple, "ko"}};
    const auto runs = LanguageRouter::route(sentence, languages);
    ASSERT_EQ(runs.size(), 2u);

    std::vector<AudioRun> rendered;
    for (size_t i = 0; i < runs.size(); ++i) {
        const LanguageRun& run = runs[i];
        const LanguagePref& pref = *std::find_if(languages.begin(), languages.end(),
                                                 [&](const LanguagePref& p) { return p.code == run.code; });
        const QString text = sentence.mid(run.range.location, run.range.length);
        const bool continuing = pref.provider == Provider::kokoro && i + 1 < runs.size();
        auto audio = inBackground([&] {
            return RunSynthesizer::synthesize(text, offset + run.range.location, pref, true, std::nullopt, continuing);
        });
        ASSERT_TRUE(audio) << text.toStdString();
        ASSERT_FALSE(audio->words.empty());
        rendered.push_back(std::move(*audio));
    }
    // The system voice gave one mark per Korean word.
    EXPECT_EQ(rendered[1].words.size(), 4u);

    const auto format = Stitcher::commonFormat(rendered);
    ASSERT_TRUE(format);
    const auto stitched = Stitcher::stitch(rendered, *format);
    ASSERT_TRUE(stitched);
    const auto path = RunSynthesizer::writeWAV(stitched->first);
    ASSERT_TRUE(path);
    const auto back = RunSynthesizer::readWAV(*path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frameLength(), stitched->first.frameLength());
    QDir(QFileInfo(*path).absolutePath()).removeRecursively();

    // Every word of the sentence lies in a timed word, in order, in time.
    const std::vector<Word>& words = stitched->second;
    size_t w = 0;
    double lastStart = -1;
    for (auto [start, length] : TextBreaks::words(sentence)) {
        while (w < words.size() && words[w].range.end() <= offset + start) ++w;
        ASSERT_LT(w, words.size()) << sentence.mid(start, length).toStdString();
        EXPECT_LE(words[w].range.location, offset + start) << sentence.mid(start, length).toStdString();
        EXPECT_GE(words[w].range.end(), offset + start + length) << sentence.mid(start, length).toStdString();
        EXPECT_GE(words[w].start, lastStart);
        EXPECT_LE(words[w].end, back->duration() + 1e-6);
        lastStart = words[w].start;
    }
}
