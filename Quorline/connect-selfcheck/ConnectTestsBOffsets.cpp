// Offsets: sentence and word ranges are UTF-16 ranges in the whole text.
#include "connect-sessions/SessionEventMapper.h"
#include "connect-selfcheck/ConnectTestsBRig.h"
#include "core/Splitter.h"
#include "selfcheck/Describe.h"

namespace ConnectTestsB {

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// Runs the splitter's word location on made-up timed tokens and keeps just the ranges. The words
// stand for what a speech engine reports, which may differ from the written text.
std::vector<TextRange> located(const QStringList& words, const Sentence& sentence) {
    std::vector<TextRange> out;
    for (const Word& w : Splitter::locate(tokens(words), sentence)) out.push_back(w.range);
    return out;
}

void expectRanges(const QString& name, const std::vector<TextRange>& found, const std::vector<TextRange>& want) {
    check("connect: offsets: " + name, found == want, [&] { return rangeList(found); });
}

}  // namespace

// The literal ranges are pairs of start and length, counted in UTF-16 units from the start of the
// text. In the fixture the first sentence covers 0 to 20, two newlines follow, and the second
// covers 22 to 47.
void offsets() {
    const QString& text = fixture();
    const std::vector<SentencePtr> fx = Splitter::sentences(text);
    check(QStringLiteral("connect: offsets: fixture splits in two"), fx.size() == 2,
          [&] { return QString::number(fx.size()); });
    expectRanges(QStringLiteral("fixture sentence ranges trimmed"), trimmedRanges(text), {{0, 20}, {22, 25}});
    // The block indexes fx[0] and fx[1], so it runs only after a split into exactly two.
    if (fx.size() == 2) {
        expectRanges(QStringLiteral("expanded token keeps its source range"),
                     located({"Revenue", "reached", "$5B", "$5B", "$5B"}, *fx[0]),
                     {{0, 7}, {8, 7}, {16, 3}, {16, 3}, {16, 3}});
        // The voice says "5 billion dollars" for the written "$5B". Those three words share {16,
        // 3}, and the full stop must still get its own {19, 1}.
        expectRanges(QStringLiteral("a respelled number's words map to the written token"),
                     located({"Revenue", "reached", "5", "billion", "dollars", "."}, *fx[0]),
                     {{0, 7}, {8, 7}, {16, 3}, {16, 3}, {16, 3}, {19, 1}});
        // "$1,444/mo" starts at 8 and is 9 units long. Four spoken words map onto it, and "now"
        // must then be found at 18, so the search has to move on past the whole written token.
        const auto rent = Splitter::sentences(QStringLiteral("Rent is $1,444/mo now."));
        expectRanges(QStringLiteral("a rate's words map to the written token"),
                     rent.empty() ? std::vector<TextRange>()
                                  : located({"Rent", "is", "1,444", "dollars", "per", "month", "now"}, *rent[0]),
                     {{0, 4}, {5, 2}, {8, 9}, {8, 9}, {8, 9}, {8, 9}, {18, 3}});
        expectRanges(QStringLiteral("second sentence words are global"),
                     located({"Next", "year", "looks", "brighter"}, *fx[1]), {{22, 4}, {27, 4}, {32, 5}, {38, 8}});
        // "The" and "the" must land on 0 and 4. A search that restarted from the beginning for
        // each word, ignoring case, would return the first place twice.
        const auto the = Splitter::sentences(QStringLiteral("The the end."));
        expectRanges(QStringLiteral("a repeated word keeps its own range"),
                     the.empty() ? std::vector<TextRange>() : located({"The", "the", "end"}, *the[0]),
                     {{0, 3}, {4, 3}, {8, 3}});
    }

    const QString emojiText = u("Next year 👍🏽 looks brighter.");
    const auto emoji = Splitter::sentences(emojiText);
    if (!emoji.empty()) {
        const auto words = located({"Next", "year", "looks", "brighter"}, *emoji[0]);
        check(QStringLiteral("connect: offsets: emoji text words found"), words.size() == 4);
        // A range that starts on a low surrogate (0xDC00 to 0xDFFF) or ends on a high one (0xD800
        // to 0xDBFF) has cut a character in half. The mask 0xfc00 keeps the six bits that tell the
        // two kinds apart. The length is tested first because an empty range has no last unit to
        // look at.
        bool whole = true;
        for (const TextRange& r : words) {
            if (r.length <= 0) whole = false;
            else if ((emojiText.at(r.location).unicode() & 0xfc00) == 0xdc00 ||
                     (emojiText.at(r.end() - 1).unicode() & 0xfc00) == 0xd800)
                whole = false;
        }
        check(QStringLiteral("connect: offsets: emoji ranges never split a pair"), whole);
        // The sequence starts at 10 and takes 4 units: two for the thumb and two for the skin
        // tone. The engine may report the full sequence or just the thumb, and both tokens must
        // give {10, 4}.
        const QString cluster = u("👍🏽");
        const TextRange own{static_cast<int>(emojiText.indexOf(cluster)), static_cast<int>(cluster.size())};
        for (const QString& token : {cluster, u("👍")}) {
            // Counts code points, not UTF-16 units: the sequence has two and the bare thumb one,
            // although the thumb already takes two units.
            const bool modifier = token.toUcs4().size() > 1;
            const auto found = located({token}, *emoji[0]);
            const bool ok = found == std::vector<TextRange>{{10, 4}} && (!modifier || own.length == 4);
            check("connect: offsets: token " + QString(modifier ? "emoji+modifier" : "base emoji") +
                      " covers the whole sequence",
                  ok, [&] { return rangeList(found) + " want " + Describe::range(own.location, own.length); });
        }
    }

    // "A line." ends at 7, and the carriage return and newline fill 7 and 8, so the second
    // sentence starts at 9. Counting the line break as one character would put each later range
    // one too low.
    const QString crlf = QStringLiteral("A line.\r\nB line.");
    const auto crlfSentences = Splitter::sentences(crlf);
    check(QStringLiteral("connect: offsets: CRLF splits in two"), crlfSentences.size() == 2,
          [&] { return QString::number(crlfSentences.size()); });
    expectRanges(QStringLiteral("CRLF sentence excludes \\r\\n"), trimmedRanges(crlf), {{0, 7}, {9, 7}});
    if (crlfSentences.size() == 2)
        expectRanges(QStringLiteral("CRLF words at global offsets"), located({"B", "line."}, *crlfSentences[1]),
                     {{9, 1}, {11, 5}});
    expectRanges(QStringLiteral("\\n\\n without punctuation is a boundary"),
                 trimmedRanges(QStringLiteral("Heading\n\nBody text.")), {{0, 7}, {9, 10}});

    // Without spaces there is no gap to mark where a number stops. The "3" must stay {2, 1} and
    // not take in its neighbours, and "苹果" must follow at 4 with length 2.
    if (const auto zh = Splitter::sentences(u("我有3个苹果。")); !zh.empty())
        expectRanges(QStringLiteral("a number in unspaced Chinese keeps its own range"),
                     located({u("我"), u("有"), "3", u("个"), u("苹果"), u("。")}, *zh[0]),
                     {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 1}});
    if (const auto ja = Splitter::sentences(u("価格は5000円です。")); !ja.empty())
        expectRanges(QStringLiteral("a number in unspaced Japanese keeps its own range"),
                     located({u("価格"), u("は"), "5000", u("円"), u("です"), u("。")}, *ja[0]),
                     {{0, 2}, {2, 1}, {3, 4}, {7, 1}, {8, 2}, {10, 1}});
    if (const auto version = Splitter::sentences(QStringLiteral("Version-2 ships.")); !version.empty()) {
        const auto found = located({"Version", "2", "ships"}, *version[0]);
        // "2" stands at 8, with the hyphen at 7. The check accepts a range that starts at either,
        // but not one that reaches back into "Version", which ends at 7. "ships" must still be
        // found at 10.
        const bool ok = found.size() == 3 && found[0] == TextRange{0, 7} && found[1].location >= 7 &&
                        found[2] == TextRange{10, 5};
        check(QStringLiteral("connect: offsets: a widened number never reaches back past the previous word"), ok,
              [&] { return rangeList(found); });
    }
}

}  // namespace ConnectTestsB
