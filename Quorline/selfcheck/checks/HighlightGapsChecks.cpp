/*
 * Gives fillGaps word timings that miss the end, the start or the middle of a mixed English and
 * Korean text, and expects entries that cover the missing stretch in both characters and time. A
 * timing that already covers the whole text must come back with nothing added.
 */
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "synthesis/RunSynthesizer.h"

namespace {

// Takes off the base offset of 100, so a failure prints positions counted from the start of the
// text.
QString spans(const std::vector<Word>& words) {
    QStringList parts;
    for (const Word& w : words)
        parts << "(" + QString::number(w.range.location - 100) + ", " + QString::number(w.range.length) + ", " +
                     Describe::number(w.start) + ", " + Describe::number(w.end) + ")";
    return Describe::list(parts);
}

}  // namespace

QL_CHECK_GROUP(highlightGaps) {
    using UnitTests::check;
    const QString g = QString::fromUtf8("The meeting is at three, 회의는 세 시예요.");
    auto fill = [&](const std::vector<Word>& words) { return RunSynthesizer::fillGaps(words, g, 100, 3.5); };
    const std::vector<Word> a{{{100, 3}, 0.1, 0.3}, {{104, 7}, 0.3, 0.6}, {{112, 2}, 0.6, 0.7}, {{115, 2}, 0.7, 0.9}};
    const std::vector<Word> b{{{104, 7}, 0.8, 1.1}, {{112, 2}, 1.1, 1.2}, {{115, 2}, 1.2, 1.4}, {{118, 20}, 1.4, 3.5}};
    std::vector<Word> c = a;
    c.push_back({{129, 1}, 2.0, 2.2});
    c.push_back({{131, 3}, 2.2, 2.6});
    const std::vector<Word> d{{{100, 35}, 0.0, 3.5}};

    // The last timed word ends at 117 and at 0.9 s. The space is skipped, so the added entry
    // starts at 118 and its 17 characters reach the end at 135.
    const auto stopped = fill(a);
    check("text after a stopped alignment is highlighted",
          stopped.size() == 5 && stopped[4].range == TextRange{118, 17} && stopped[4].start == 0.9 &&
              stopped[4].end == 3.5,
          [&] { return spans(stopped); });
    const auto late = fill(b);
    check("text before a late alignment is highlighted",
          !late.empty() && late[0].range.location == 100 && late[0].start == 0.0 && late[0].end == 0.8);
    // Six words go in and one entry is added at index 4, between "at" and the word at 129, filling
    // 0.9 to 2.0 s.
    const auto skipped = fill(c);
    check("text skipped between aligned words is highlighted",
          skipped.size() == 7 && skipped[4].range.location == 118 && skipped[4].start == 0.9 && skipped[4].end == 2.0,
          [&] { return spans(skipped); });
    check("a complete alignment is left alone", fill(d).size() == 1);
}
