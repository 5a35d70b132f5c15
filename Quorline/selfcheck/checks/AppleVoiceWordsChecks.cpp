/*
 * Checks how RunSynthesizer::appleWords turns marks, which carry only a start, into words with a
 * start and an end. The hard cases are marks at or near the end of the audio, where the last word
 * would have no time left to be lit. Each case places marks on the same four words with an audio
 * length of 1.0, then looks at the spans, their order and the word lit at a given moment.
 */
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "synthesis/RunSynthesizer.h"

namespace {

bool ordered(const std::vector<Word>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].start > words[i].end) return false;
        // A word may begin exactly where the one before it ends; the small tolerance absorbs
        // rounding.
        if (i > 0 && (words[i].start < words[i - 1].start || words[i].start < words[i - 1].end - 1e-9)) return false;
    }
    return true;
}

// The index of the first word lit at t, or -1.
int litAt(const std::vector<Word>& words, double t) {
    // Both ends count, so at a shared boundary the earlier word wins: with 0.3-0.6 and 0.6-0.9,
    // 0.6 gives the first.
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i].start <= t && t <= words[i].end) return static_cast<int>(i);
    return -1;
}

QString spans(const std::vector<Word>& words) {
    QStringList parts;
    for (const Word& w : words) parts << Describe::number(w.start) + "-" + Describe::number(w.end);
    return parts.join(' ');
}

}  // namespace

QL_CHECK_GROUP(appleVoiceWords) {
    using UnitTests::check;
    const QString text = QStringLiteral("one two three four");
    const std::vector<TextRange> ranges{{0, 3}, {4, 3}, {8, 5}, {14, 4}};
    auto marks = [&](const std::vector<double>& starts) {
        std::vector<WordMark> out;
        // Starts are paired with the words from the front, so there can be at most four.
        for (size_t i = 0; i < starts.size(); ++i) out.push_back({ranges[i], starts[i]});
        return out;
    };
    auto words = [&](const std::vector<WordMark>& m, int offset) {
        return RunSynthesizer::appleWords(m, text, offset, 1.0);
    };

    // The last mark equals the audio's length, so a span running from the mark to the end would be
    // zero long.
    const auto end = words(marks({0.0, 0.3, 0.6, 1.0}), 10);
    check("a last mark at the very end still gives the last word a span",
          end.size() == 4 && end.back().end == 1.0 &&
              end.back().end - end.back().start >= RunSynthesizer::minLastWord - 1e-9,
          [&] {
              return end.empty() ? QStringLiteral("last word missing")
                                 : "last word " + Describe::number(end.back().start) + "-" +
                                       Describe::number(end.back().end);
          });
    // litAt returns the first match, so this also shows that the third word has ended before 0.95.
    check("that last word is lit before the audio ends", litAt(end, 0.95) == 3, [&] {
        const int lit = litAt(end, 0.95);
        return "lit at 0.95 s: " + (lit < 0 ? QStringLiteral("nothing") : QString::number(lit));
    });
    // Only the end of the third word gives way; its start stays exactly at its mark, 0.6.
    check("the word before it gives way, boundaries in order",
          end.size() == 4 && ordered(end) && end[2].start == 0.6 && litAt(end, 0.7) == 2, [&] { return spans(end); });
    // {14, 4} in the text plus the offset 10 gives {24, 4}.
    check("the last word keeps its own range, offset into the document",
          !end.empty() && end.back().range == TextRange{24, 4});

    // The third word has just 0.05 s before the last mark, so the boundary between the two must
    // fall between 0.96 and 0.99 for both to be lit.
    const auto shortly = words(marks({0.0, 0.3, 0.95, 1.0}), 0);
    check("two marks at the end share the last stretch, both lit",
          ordered(shortly) && shortly.size() == 4 && litAt(shortly, 0.96) == 2 && litAt(shortly, 0.99) == 3,
          [&] { return spans(shortly); });

    // No earlier word gives up time here; the start has to move back from 1.0 to 0.9 or before.
    const auto lone = words({{ranges[3], 1.0}}, 0);
    check("a lone mark at the end is lit for the last stretch", lone.size() == 1 && litAt(lone, 0.9) == 0,
          [&] { return spans(lone); });

    // The last word already has 0.3 s, so its start must stay exactly at 0.7, and the third word
    // ends there.
    const auto well = words(marks({0.0, 0.3, 0.6, 0.7}), 0);
    check("a last mark well before the end is left alone (macOS 26)",
          well.size() == 4 && well[3].start == 0.7 && well[3].end == 1.0 && well[2].end == 0.7);
}
