/*
 * Pins down where Splitter::sentences cuts a text and what Sentence::reset clears. split() turns
 * the returned sentences into plain Piece values, which a table of named cases compares one by
 * one. Further tests call the splitter directly, to check that the pieces join without gaps and
 * that Chinese and Hindi marks end a sentence. Offsets count QString's UTF-16 units, not visible
 * characters.
 */
#include <gtest/gtest.h>

#include "core/Splitter.h"

namespace {

// The tables and split() fill this by position in braces, so text must stay before offset.
struct Piece {
    QString text;
    int offset;
};

std::vector<Piece> split(const QString& text) {
    std::vector<Piece> out;
    // The sentences come back behind pointers; taking out text and offset lets a case be compared
    // by value with literals.
    for (const auto& s : Splitter::sentences(text)) out.push_back({s->text, s->offset});
    return out;
}

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

TEST(Splitter, CutsAsTheRulesSay) {
    struct Case {
        const char* name;
        QString text;
        std::vector<Piece> expected;
    };
    // This emoji lies outside the basic plane and takes two UTF-16 units, so the emoji, a stop and
    // a blank make 4, and "Next" is expected at offset 4.
    const QString thumbs = u("\U0001F44D");
    // Blanks after an end mark stay with the sentence before them: "Dr. Smith arrived at 3.14 p.m.
    // today. " has 38 units, so the next piece starts at 38. At the start of a text, line breaks
    // and the blanks after them are dropped ("Hi there." starts at 4), while plain blanks are kept
    // and the offset stays 0.
    const Case cases[] = {
        {"abbreviation, decimal, p.m.", "Dr. Smith arrived at 3.14 p.m. today. He left early.",
         {{"Dr. Smith arrived at 3.14 p.m. today. ", 0}, {"He left early.", 38}}},
        {"money and marks", "It costs $1.2B. That is a lot! Is it? Yes.",
         {{"It costs $1.2B. ", 0}, {"That is a lot! ", 16}, {"Is it? ", 31}, {"Yes.", 38}}},
        {"initials and etc.", "A. B. C. Marlow wrote it, etc. Then he stopped.",
         {{"A. B. C. Marlow wrote it, etc. Then he stopped.", 0}}},
        {"closing quote", "He said \"Stop.\" Then he left.", {{"He said \"Stop.\" ", 0}, {"Then he left.", 16}}},
        {"Japanese brackets and mark runs", u("「こんにちは。」と彼は言った。本当？！はい。"),
         {{u("「こんにちは。」"), 0}, {u("と彼は言った。"), 8}, {u("本当？！"), 15}, {u("はい。"), 19}}},
        {"fullwidth decimal", u("円周率は３．１４です。"), {{u("円周率は３．１４です。"), 0}}},
        {"fullwidth stop ends", u("はい．いいえ"), {{u("はい．"), 0}, {u("いいえ"), 3}}},
        {"line feed ends", "Heading\n\nBody text.", {{"Heading\n\n", 0}, {"Body text.", 9}}},
        {"CRLF", "A line.\r\nB line.", {{"A line.\r\n", 0}, {"B line.", 9}}},
        {"hard-wrapped line breaks are blanks",
         "Permission is granted to any person who obtains a copy of\n\"Software\" to deal in the Software without\r\n"
         "restriction, and to\nuse it.\n\nNext.",
         {{"Permission is granted to any person who obtains a copy of\n\"Software\" to deal in the Software without\r\n"
           "restriction, and to\nuse it.\n\n",
           0},
          {"Next.", 131}}},
        {"short lines stay apart", "John Smith\n12 High Street\nLondon", {{"John Smith\n", 0}, {"12 High Street\n", 11}, {"London", 26}}},
        {"list entries stay apart", "Before you leave, please buy these at the corner shop\n- milk\n2. eggs",
         {{"Before you leave, please buy these at the corner shop\n", 0}, {"- milk\n", 54}, {"2. eggs", 61}}},
        {"wrapped Japanese", u("吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ\n何でも薄暗いじめじめした所で泣いていた。"),
         {{u("吾輩は猫である。"), 0}, {u("名前はまだ無い。"), 8}, {u("どこで生れたかとんと見当がつかぬ\n何でも薄暗いじめじめした所で泣いていた。"), 16}}},
        {"carriage return alone does not end", "One\rtwo", {{"One\rtwo", 0}}},
        {"leading line breaks dropped", "\n\n  Hi there.", {{"Hi there.", 4}}},
        {"leading blanks kept", "   Hi. Yo.", {{"   Hi. ", 0}, {"Yo.", 7}}},
        {"ellipsis before lower case", "Wait... then go.", {{"Wait.", 0}, {".", 5}, {". then go.", 6}}},
        {"capital initial at start", "A. Smith came.", {{"A. Smith came.", 0}}},
        {"capitals word ends before capital", "We use NASA. It works.", {{"We use NASA. ", 0}, {"It works.", 13}}},
        {"capitals word before lower case", "We use NASA. it works.", {{"We use NASA. it works.", 0}}},
        {"question and bracket stay", "Really?) Yes.", {{"Really?) ", 0}, {"Yes.", 9}}},
        {"interrobang run", "What?! No.", {{"What?! ", 0}, {"No.", 7}}},
        {"Korean", u("안녕하세요. 반갑습니다."), {{u("안녕하세요. "), 0}, {u("반갑습니다."), 7}}},
        {"danda", u("यह है। वह है।"), {{u("यह है। "), 0}, {u("वह है।"), 7}}},
        {"emoji before a stop is no letter", thumbs + ". Next", {{thumbs + ". ", 0}, {"Next", 4}}},
        {"emoji after a stop: end of look-ahead", "Done." + thumbs + " ok", {{"Done.", 0}, {thumbs + " ok", 5}}},
        {"emoji between digits is no decimal", "1" + thumbs + ".2", {{"1" + thumbs + ".", 0}, {"2", 4}}},
        {"empty", "", {}},
        {"blanks only", "  \n\t ", {}},
    };
    for (const Case& c : cases) {
        const auto got = split(c.text);
        // A different count ends the whole test here, because the loop below indexes both lists by
        // the same k and would read past the shorter one.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].text, c.expected[k].text) << c.name << " #" << k;
            EXPECT_EQ(got[k].offset, c.expected[k].offset) << c.name << " #" << k;
        }
    }
}

TEST(Splitter, SentencesTileTheTextAfterLeadingBlanks) {
    const QString text = u("\n\nFirst one. Second?\n中文。終わり！ Last part without end");
    const auto got = Splitter::sentences(text);
    ASSERT_FALSE(got.empty());
    // Starts at the first sentence and then grows by each length, so a gap or an overlap shows as
    // a wrong offset in the next round.
    int at = got.front()->offset;
    EXPECT_EQ(at, 2);
    for (const auto& s : got) {
        EXPECT_EQ(s->offset, at);
        EXPECT_EQ(text.mid(s->offset, s->text.size()), s->text);
        at += static_cast<int>(s->text.size());
    }
    // Reaching the full length proves that the last part is returned although no end mark closes
    // it.
    EXPECT_EQ(at, text.size());
}

TEST(Splitter, ChineseAndHindiParagraphs) {
    // The fullwidth comma in the second sentence must not cut; only the three end marks count,
    // with no blank after them.
    EXPECT_EQ(Splitter::sentences(u("图书馆早上九点开门。如果你想借书，请带上你的借书证！逾期归还需要支付少量罚款吗？")).size(), 3u);
    const auto hindi = Splitter::sentences(
        u("पुस्तकालय सुबह नौ बजे खुलता है। अगर आप किताबें लेना चाहते हैं तो अपना कार्ड लाइए। देर से लौटाने पर थोड़ा जुर्माना लगता है।"));
    ASSERT_EQ(hindi.size(), 3u);
    EXPECT_EQ(hindi[0]->text, u("पुस्तकालय सुबह नौ बजे खुलता है। "));
}

TEST(Sentence, RangeAndReset) {
    // The range is the offset and the length, not an end position: the text has 13 units, two of
    // them for the emoji.
    Sentence s(u("Hi 👍 there. "), 10);
    EXPECT_EQ(s.range(), (TextRange{10, 13}));
    s.audioPath = "/tmp/a.wav";
    s.words.push_back({{10, 2}, 0.0, 0.2});
    s.failed = true;
    // Clears what was set above, the results of work on the sentence, and leaves its text alone.
    s.reset();
    EXPECT_FALSE(s.audioPath);
    EXPECT_TRUE(s.words.empty());
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.text, u("Hi 👍 there. "));
}
