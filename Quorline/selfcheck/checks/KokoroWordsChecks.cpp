/*
 * Checks where the word times of a spoken run come from: the engine's own, else an alignment, else
 * one block over the whole text. The same sentence goes through kokoroWords() with less and less
 * to work from, and each result is compared by source, text range and seconds. The aligner is
 * passed as a callback, so a counter can show whether it was called. A last group checks which
 * provider and language pairs claim word times.
 */
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "synthesis/RunSynthesizer.h"
#include "synthesis/VoiceRecords.h"

namespace {

using RunSynthesizer::AlignedWord;
using RunSynthesizer::WordSource;

// Takes the offset off again, so a failure prints positions within the sentence.
QString spans(const std::vector<Word>& words, int offset) {
    QStringList parts;
    for (const Word& w : words)
        parts << "(" + QString::number(w.range.location - offset) + ", " + QString::number(w.range.length) + ", " +
                     Describe::number(w.start) + ", " + Describe::number(w.end) + ")";
    return Describe::list(parts);
}

}  // namespace

QL_CHECK_GROUP(kokoroWords) {
    using UnitTests::check;
    const QString t = QStringLiteral("La biblioteca abre a las nueve.");
    // The sentence does not start at 0, so a range that forgets the offset shows up: "biblioteca"
    // is at 3 in the text and must come back as 43.
    const int offset = 40;
    const std::vector<Word> engine{{{40, 2}, 0.0, 0.2}, {{43, 10}, 0.2, 0.9}};
    // "9." stands for "nueve", so matching by equal text alone cannot place the sixth word.
    const std::vector<AlignedWord> aligned{{"La", 0.05, 0.2}, {"biblioteca", 0.2, 0.9}, {"abre", 0.9, 1.2},
                                           {"a", 1.2, 1.3},   {"las", 1.3, 1.5},         {"9.", 1.5, 2.1}};
    int asked = 0;
    auto counting = [&] {
        ++asked;
        return aligned;
    };

    const auto own = RunSynthesizer::kokoroWords(engine, t, offset, 2.4, counting);
    check("Kokoro's own word times are kept, and whisper is not asked",
          own.words.size() == 2 && own.words[1].range.location == 43 && asked == 0 && own.source == WordSource::engine,
          [&] { return spans(own.words, offset) + " asked " + QString::number(asked); });

    const auto al = RunSynthesizer::kokoroWords({}, t, offset, 2.4, [&] { return aligned; });
    // The sixth word lands at 40 + 25 = 65 and its end is drawn out from 2.1 to the run's 2.4 s,
    // while the first keeps its start of 0.05.
    check("a Kokoro run without word times is aligned",
          al.source == WordSource::aligned && al.words.size() == 6 && al.words[0].range.location == 40 &&
              al.words[0].start == 0.05 && al.words[5].range.location == 65 && al.words[5].start == 1.5 &&
              al.words[5].end == 2.4,
          [&] { return spans(al.words, offset); });

    const auto block = RunSynthesizer::kokoroWords({}, t, offset, 2.4, [] { return std::vector<AlignedWord>{}; });
    // With no words at all the block spans the full 31 characters from 0 to 2.4 s.
    check("a Kokoro run nothing aligns is one block",
          block.source == WordSource::block && block.words.size() == 1 && block.words[0].range.location == 40 &&
              block.words[0].range.length == t.size() && block.words[0].start == 0 && block.words[0].end == 2.4,
          [&] { return spans(block.words, offset); });

    // No spaces part the words, and the aligned text has a digit where the sentence has a numeral,
    // yet the range must cover all 13 characters.
    const QString ja = QString::fromUtf8("図書館は朝九時に開きます。");
    const auto one = RunSynthesizer::kokoroWords({}, ja, offset, 1.8, [] {
        return std::vector<AlignedWord>{{QString::fromUtf8("図書館は朝9時に開きます。"), 0.1, 1.8}};
    });
    check("a Japanese sentence aligned as one word is one block over it",
          one.words.size() == 1 && one.words[0].range.location == 40 && one.words[0].range.length == ja.size() &&
              one.words[0].end == 1.8,
          [&] { return spans(one.words, offset); });

    for (const char* code : {"en-US", "en-GB", "es-ES", "fr-FR", "it-IT", "pt-BR", "hi-IN", "ja-JP", "zh-CN"})
        check(QStringLiteral("Kokoro ") + code + " has exact word times", ProviderFacts::wordTimings(Provider::kokoro, code));
    check("a language Kokoro does not time is not claimed", !ProviderFacts::wordTimings(Provider::kokoro, "ko-KR"));
    check("Apple has word times, Supertonic none",
          ProviderFacts::wordTimings(Provider::apple, "es-ES") && !ProviderFacts::wordTimings(Provider::supertonic, "en-US"));
}
