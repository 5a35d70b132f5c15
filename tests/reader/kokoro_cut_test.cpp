// A sentence too long for one request, read by the Kokoro model: at each cut
// between two of its pieces, the silence the two pieces' audio holds (as the
// player plays them, one after the other) is the pause the model makes there
// when it reads as much of the sentence at once as the engine does (here the
// whole of it, or nearly), not the end of one sentence and the opening of
// the next.
#include <QDir>
#include <cmath>
#include <gtest/gtest.h>

#include "platform/audio/AudioFile.h"
#include "platform/queues/RunLoop.h"
#include "reading/Reader.h"
#include "reading/SentencePieces.h"
#include "support/CutPause.h"
#include "support/KokoroModel.h"
#include "support/ReadingEngineHome.h"
#include "synthesis/RunSynthesizer.h"

namespace {

constexpr int kRate = 24000;

}  // namespace

TEST(KokoroCuts, ThePauseAtEachCutIsTheModelsOwnThere) {
    readingtest::homeRoot(QStringLiteral("ql-cuts-"));
    if (!kokoroInstalled()) GTEST_SKIP() << "the Kokoro model is not installed";
    // The pauses are under test, not this machine's speed.
    qputenv("QUORLINE_KOKORO_SLOW_RTF", "1000");
    ASSERT_TRUE(readingtest::prepareEngine()) << "the speech engine did not become ready";
    const LanguagePref voice{QStringLiteral("en-US"), Provider::kokoro, QStringLiteral("af_heart")};
    // Cut after a clause and between words.
    const QString text = QStringLiteral(
        "Section one begins here, and the reading goes on through a long sentence of many words without a full stop "
        "anywhere in sight, while the listener follows every word of it on the panel and the voice keeps its own "
        "pace from one clause to the next until the sentence ends.");
    auto reader = Reader::make(text, voice.voice, 4.0, {voice}, std::nullopt, false);
    ASSERT_GE(reader->pieces().size(), 3u) << "the sentence is not cut";
    bool finished = false;
    reader->onFinish = [&] { finished = true; };
    reader->onError = [&](const QString&, PlaybackError) { finished = true; };
    reader->start();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return finished; }, 180));
    const auto& pieces = reader->pieces();
    for (size_t k = 0; k + 1 < pieces.size(); ++k) {
        ASSERT_TRUE(pieces[k]->audioPath && pieces[k + 1]->audioPath);
        const int cut = pieces[k + 1]->offset;
        SCOPED_TRACE(text.mid(cut - 16, 16).toStdString() + "|" + text.mid(cut, 16).toStdString());
        auto heard = AudioFile::readMono(*pieces[k]->audioPath, kRate);
        const auto next = AudioFile::readMono(*pieces[k + 1]->audioPath, kRate);
        ASSERT_TRUE(heard && next);
        const double first = double(heard->size()) / kRate;
        heard->insert(heard->end(), next->begin(), next->end());
        std::vector<Word> words = pieces[k]->words;
        for (Word w : pieces[k + 1]->words) words.push_back({w.range, w.start + first, w.end + first});
        const auto [from, to] = cutpause::stretchAround(text, cut, SentencePieces::kLongest);
        const auto whole = RunSynthesizer::synthesize(text.mid(from, to - from), from, voice);
        ASSERT_TRUE(whole);
        const auto path = RunSynthesizer::writeWAV(whole->buffer);
        ASSERT_TRUE(path);
        const auto own = AudioFile::readMono(*path, kRate);
        Reader::removeAudio(*path);
        ASSERT_TRUE(own);
        const double model = cutpause::pauseAt(*own, kRate, whole->words, cut),
                     pieced = cutpause::pauseAt(*heard, kRate, words, cut);
        ASSERT_GE(model, 0);
        ASSERT_GE(pieced, 0);
        EXPECT_LE(pieced, model + 0.05) << "the pieces pause " << pieced << " s, the model " << model << " s";
    }
    reader->deleteAudio();
    readingtest::stopEngine();
    QDir(readingtest::homeRoot()).removeRecursively();
}
