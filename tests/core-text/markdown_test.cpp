/*
 * Markdown is turned into two texts at once, one to speak and one to show, and these tests check
 * both, the styles of the shown one and the map that ties their positions together. Code blocks
 * and tables are announced in speech but shown in full, so the map has gaps. The helpers look up
 * styles by searching the shown text. MDStyle::scale is shared by all tests here, so tests that
 * depend on sizes set it first, and the one that changes it sets it back.
 */
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/MDStyle.h"
#include "core/Markdown.h"
#include "core/MarkdownText.h"

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// Finds the first occurrence only, so a needle has to be unique up to the place meant. If it is
// missing, the expectation fails but the test goes on with the attributes at 0. The static empty
// set gives the reference something to bind to when there are none. The result points into c,
// which must outlive it.
const TextAttributes& at(const CleanedText& c, const QString& needle) {
    const int i = static_cast<int>(c.display.string().indexOf(needle));
    EXPECT_GE(i, 0) << needle.toStdString();
    static const TextAttributes none;
    const TextAttributes* a = c.display.attributesAt(std::max(i, 0));
    return a ? *a : none;
}

// Returns the first text block of the paragraph at the needle, or null when it has none. Null is
// also an answer tests ask for, to show that a line lies outside any box.
const TextBlock* blockAt(const CleanedText& c, const QString& needle) {
    const TextAttributes& a = at(c, needle);
    if (!a.paragraph || a.paragraph->textBlocks.empty()) return nullptr;
    return &a.paragraph->textBlocks.front();
}

// Every map run ties equal characters, and both sides increase.
void expectMapConsistent(const CleanedText& c) {
    // These hold the end of the previous run on each side. A run may start later, leaving text
    // without a counterpart, but never earlier, so runs cannot overlap or go backwards.
    int s = 0, d = 0;
    for (const auto& r : c.map) {
        EXPECT_GE(r.s, s);
        EXPECT_GE(r.d, d);
        EXPECT_EQ(c.spoken.mid(r.s, r.len), c.display.string().mid(r.d, r.len));
        s = r.s + r.len;
        d = r.d + r.len;
    }
}

}  // namespace

TEST(Markdown, SpokenAndShownTexts) {
    struct Case {
        const char* name;
        QString input;
        QString spoken;
        QString display;
    };
    // Each line of the result ends in a newline, even when the input's last one doesn't. A table's
    // announcement counts the columns of its header and only the rows below it; the ragged one has
    // three columns, so its row with just "x" is filled up with two empty cells. A rule is silent
    // but still shows as an empty line. Marks that never close stay visible in both texts.
    const Case cases[] = {
        {"code block announced", "Intro line\n\n```yaml\na: 1\nb: 2\n```\n\nLast line",
         "Intro line\n\n Yaml code block. \nLast line\n", "Intro line\n\na: 1\nb: 2\n\nLast line\n"},
        {"untagged fence", "```\nx\n```", " Code block. ", "x\n"},
        {"unclosed fence takes the rest", "Hi\n```js\nlet x", "Hi\n Js code block. ", "Hi\nlet x\n"},
        {"quote", "Intro.\n\n> First quoted line.\n> Second **bold** line.\n\nAfter.",
         "Intro.\n\nFirst quoted line.\nSecond bold line.\n\nAfter.\n",
         "Intro.\n\nFirst quoted line.\nSecond bold line.\n\nAfter.\n"},
        {"table", "| Name | Size |\n| --- | --- |\n| first | 1 |\n", " Table, 2 columns, 1 rows. \n",
         "Name\nSize\nfirst\n1\n\n"},
        {"ragged table", "a | b | c\n---|---\n| x |\n", " Table, 3 columns, 1 rows. \n", "a\nb\nc\nx\n\n\n\n"},
        {"table ends at a line without a pipe", "a | b\n---|---\nx", " Table, 2 columns, 0 rows. x\n", "a\nb\nx\n"},
        {"separator rows only", "|---|\n|---|\nAfter", "After\n", "After\n"},
        {"heading", "## Title", "Title\n", "Title\n"},
        {"heading two blanks", "##  Title", "Title\n", "Title\n"},
        {"no blank after marks", "##Title", "##Title\n", "##Title\n"},
        {"bullets", "- one\n* two\n+ three\n\u2022 four", "one\ntwo\nthree\nfour\n",
         "\u2022\tone\n\u2022\ttwo\n\u2022\tthree\n\u2022\tfour\n"},
        {"numbered", "1. first\n2)  second", "1. first\n2) second\n", "1. first\n2) second\n"},
        {"rules", "* * *\n---\n___\nText", "Text\n", "\n\n\nText\n"},
        {"link image url", "See [the docs](http://x.y) and ![a cat](c.png) at https://ex.am/ple now",
         "See the docs and a cat at link now\n", "See the docs and a cat at link now\n"},
        {"autolink shows its address", "Read <https://fsf.org/> today", "Read link today\n",
         "Read https://fsf.org/ today\n"},
        {"inline code kinds", "Run `make` in `src/app/main.cpp` via `start(now)` or `=>`",
         "Run make in main.cpp via start or code\n", "Run make in src/app/main.cpp via start(now) or =>\n"},
        {"emphasis and strike", "a *b* _c_ ~~d~~ snake_case_name", "a b c d snake_case_name\n",
         "a b c d snake_case_name\n"},
        {"nested emphasis", "**bold _both_**", "bold both\n", "bold both\n"},
        {"unclosed emphasis stays", "**bold *both***", "bold *both*\n", "bold *both*\n"},
        {"indentation dropped", "   indented\n\tline", "indented\nline\n", "indented\nline\n"},
        {"CJK and Korean", u("日本語の**太字**と한국어"), u("日本語の太字と한국어\n"), u("日本語の太字と한국어\n")},
    };
    for (const Case& c : cases) {
        const CleanedText got = Markdown::parse(c.input, true);
        EXPECT_EQ(got.spoken, u(c.spoken.toUtf8().constData())) << c.name;
        EXPECT_EQ(got.display.string(), c.display) << c.name;
        // Run on each case, so the map is checked against every construct in the table and not
        // only in the mapping tests.
        expectMapConsistent(got);
    }
}

TEST(Markdown, StylesFollowTheLines) {
    // Fonts take their size from this shared value during the parse, so it is set before it.
    MDStyle::scale = 1.0;
    const CleanedText c = Markdown::parse("Intro\n\n```swift\nlet a = 1\nlet b = 2\n```\n> q1\n> q2\n\n> q3\n## H\n- **bee** `xyz`\n| A | B |\n|---|---|\n| c | d |\nEnd ~~gone~~", true);
    // One box for both code lines, in the code-block font and body colour.
    const TextBlock* box1 = blockAt(c, "let a");
    const TextBlock* box2 = blockAt(c, "let b");
    ASSERT_TRUE(box1 && box2);
    // Equal ids are what make two lines one box; with different ids each line of code would get a
    // box of its own.
    EXPECT_EQ(box1->id, box2->id);
    EXPECT_EQ(box1->background, ColorRole::boxTint);
    EXPECT_EQ(box1->padding, (Edges{10, 10, 10, 10}));
    EXPECT_EQ(at(c, "let a").font, MDStyle::codeBlock());
    EXPECT_EQ(at(c, "let a").foreground, ColorRole::body);
    // Quotes: one bar per group, italic.
    const TextBlock* bar1 = blockAt(c, "q1");
    const TextBlock* bar2 = blockAt(c, "q2");
    const TextBlock* bar3 = blockAt(c, "q3");
    ASSERT_TRUE(bar1 && bar2 && bar3);
    EXPECT_EQ(bar1->id, bar2->id);
    // The blank line between the quotes ends the group, so the next quote starts a new bar.
    EXPECT_NE(bar1->id, bar3->id);
    EXPECT_EQ(bar1->border.left, 3);
    EXPECT_EQ(bar1->borderColor, ColorRole::quoteBar);
    EXPECT_TRUE(at(c, "q1").font.italic);
    EXPECT_EQ(at(c, "H").font, MDStyle::heading(2));
    // A list item: bold replaces the font, code gets the code font; the list paragraph stays.
    EXPECT_EQ(at(c, "bee").font, MDStyle::bold());
    // Inline styles replace the font and leave the paragraph alone, so code inside a list item
    // keeps the item's indent.
    EXPECT_EQ(at(c, "xyz").font, MDStyle::code());
    EXPECT_EQ(at(c, "xyz").paragraph->headIndent, 34);
    EXPECT_TRUE(at(c, "xyz").paragraph->textBlocks.empty());
    // Table: header tinted and bold, body not tinted, one shared table.
    const TextBlock* a = blockAt(c, "A\n");
    const TextBlock* d = blockAt(c, "d\n");
    ASSERT_TRUE(a && d);
    EXPECT_EQ(a->background, ColorRole::boxTint);
    EXPECT_FALSE(d->background);
    EXPECT_EQ(a->table.id, d->table.id);
    EXPECT_EQ(a->table.columns, 2);
    EXPECT_TRUE(a->table.collapsesBorders);
    // Rows and columns count from zero and the header is row 0, so "d" sits in the first body row,
    // second column.
    EXPECT_EQ(d->row, 1);
    EXPECT_EQ(d->column, 1);
    EXPECT_EQ(d->borderColor, ColorRole::tableBorder);
    EXPECT_EQ(at(c, "A\n").font, MDStyle::bold());
    EXPECT_EQ(at(c, "gone").strikethrough, 1);
    // Text right after the table must not inherit its cell block.
    EXPECT_FALSE(blockAt(c, "End"));
    EXPECT_EQ(at(c, "End").foreground, ColorRole::body);
}

TEST(Markdown, MapsBetweenSpokenAndShown) {
    const CleanedText c = Markdown::parse("Intro.\n\n```py\ncode\n```\n| A | B |\n|---|---|\n| c | d |\nAfter `src/x.c` end.", true);
    // Spoken: "Intro.\n" "\n" " Py code block. " " Table, 2 columns, 1 rows. " "After " "x.c" " end.\n"
    const int announce = static_cast<int>(c.spoken.indexOf("Py code"));
    // The announcement exists only in speech, so there is nothing shown to highlight.
    EXPECT_FALSE(c.displayRange({announce, 3}));
    const int after = static_cast<int>(c.spoken.indexOf("After"));
    const int shownAfter = static_cast<int>(c.display.string().indexOf("After"));
    EXPECT_EQ(c.displayRange({after, 5}), (TextRange{shownAfter, 5}));
    // A range never crosses into the next run.
    EXPECT_EQ(c.displayRange({after, 100}), (TextRange{shownAfter, 6}));
    // Inside the spoken form of a code span: not mapped.
    EXPECT_FALSE(c.displayRange({static_cast<int>(c.spoken.indexOf("x.c")), 1}));
    // A click in the table lands on the first mapped stretch after it.
    EXPECT_EQ(c.spokenIndex(static_cast<int>(c.display.string().indexOf("d\n"))), after);
    // Inside a run the distance from its start carries over unchanged.
    EXPECT_EQ(c.spokenIndex(shownAfter + 2), after + 2);
    EXPECT_EQ(c.spokenIndex(0), 0);
    // Past the last run there is nothing to move on to, so no position is returned.
    EXPECT_FALSE(c.spokenIndex(c.display.length()));
    EXPECT_FALSE(c.displayRange({static_cast<int>(c.spoken.size()), 1}));
}

TEST(Markdown, ASpanCoversASentenceOverSeveralShownLines) {
    // A hard-wrapped sentence is one sentence over two lines, each a run of
    // its own; "x.c" between them is spoken otherwise than shown.
    const CleanedText c = Markdown::parse("- A first line of\nthe **same** sentence `src/x.c` ends.\n\n```\ncode\n```", true);
    const QString shown = c.display.string();
    const int from = static_cast<int>(c.spoken.indexOf("A first"));
    // Adding the 5 units of "ends." makes this the exclusive end; the same is done on the shown
    // side.
    const int to = static_cast<int>(c.spoken.indexOf("ends.")) + 5;
    const int shownFrom = static_cast<int>(shown.indexOf("A first"));
    const int shownTo = static_cast<int>(shown.indexOf("ends.")) + 5;
    // A span runs from the first mapped character to the last and takes in what lies between, so
    // the full "src/x.c" is included although only "x.c" is spoken. displayRange would stop at the
    // end of the first run.
    EXPECT_EQ(c.displaySpan({from, to - from}), (TextRange{shownFrom, shownTo - shownFrom}));
    // Unmapped ends are left out: from inside the spoken code to the end.
    const int code = static_cast<int>(c.spoken.indexOf("x.c"));
    // Starting inside the spoken code, the first mapped character is the blank before "ends.",
    // hence 6 units.
    EXPECT_EQ(c.displaySpan({code + 1, to - code - 1}), (TextRange{static_cast<int>(shown.indexOf(" ends.")), 6}));
    // Nothing of it mapped (the code block's announcement).
    const int announce = static_cast<int>(c.spoken.indexOf("Code block"));
    EXPECT_FALSE(c.displaySpan({announce, 5}));
    // Within a single run both lookups have to agree.
    EXPECT_EQ(c.displaySpan({from, 5}), c.displayRange({from, 5}));
}

TEST(Markdown, SurrogatePairsKeepTheirOffsets) {
    const QString text = u("# 👍🏽 Hi\n**😀** x 😀");
    const CleanedText c = Markdown::parse(text, true);
    EXPECT_EQ(c.spoken, u("👍🏽 Hi\n😀 x 😀\n"));
    expectMapConsistent(c);
    // Positions count UTF-16 units: the thumb with its skin tone takes 4 and the smiley 2, which
    // puts "x" at 11. Counting characters instead would shift everything after the first emoji.
    const int x = static_cast<int>(c.spoken.indexOf("x"));
    EXPECT_EQ(c.displayRange({x, 1}), (TextRange{static_cast<int>(c.display.string().indexOf("x")), 1}));
}

TEST(Markdown, PlainModeIsOneToOne) {
    // Without styling the shown text is the spoken one, so even the path is shown shortened, and
    // no newline is added at the end.
    const CleanedText c = Markdown::parse("# Title\n\n**Bold** and `src/a.txt`", false);
    EXPECT_EQ(c.spoken, "Title\n\nBold and a.txt");
    EXPECT_EQ(c.display.string(), c.spoken);
    ASSERT_EQ(c.map.size(), 1u);
    EXPECT_EQ(c.map[0], (CleanedText::MapRun{0, 0, static_cast<int>(c.spoken.size())}));
    // Tries each start position. Two units are asked for and the last position can give only one,
    // so the expected length is cut there as well.
    for (int i = 0; i < c.spoken.size(); ++i) EXPECT_EQ(c.displayRange({i, 2}), (TextRange{i, std::min(2, static_cast<int>(c.spoken.size()) - i)}));
    // A single attribute run means no part of the text is styled differently.
    EXPECT_EQ(c.display.runs().size(), 1u);
}

TEST(MarkdownText, Clean) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Unlike the parser, this works on one text only and trims the ends, so a lone code block
    // becomes "Code block." without blanks around it. Two or more indented lines count as code, a
    // single one stays text. Table pipes turn into blanks, and runs of blanks or empty lines
    // shrink.
    const Case cases[] = {
        {"See:\n```python\nprint(1)\n```\nDone", "See:\n Python code block. \nDone"},
        {"```\nx\n```", "Code block."},
        {"a\n    one\n    two\nb", "a\n Code block. b"},
        {"a\n    single\nb", "a\n single\nb"},
        {"Open `src/app/main.cpp` or `=>` now", "Open main.cpp or code now"},
        {"## Heading\n> quoted\n- item\n3. third", "Heading\nquoted\nitem\nthird"},
        {"**strong** _em_ ~~gone~~ <b>tag</b> https://x.y/z end", "strong em gone tag link end"},
        {"a\n\n\n\nb", "a\n\nb"},
        {"a    b\t\tc", "a b c"},
        {"---", ""},
        {"* * *", ""},
        {"***", ""},
        {"###", ""},
        {"", ""},
        {"| a | b |\n|---|---|", "a b \n --- ---"},
        {"x\u00a0y", "x y"},
        {"![alt](p.png) [txt](u)", "alt txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownText::clean(u(c.input)), u(c.expected)) << c.input;
}

TEST(Markdown, SpokenCode) {
    // A path is reduced to its last part, ignoring a slash at the end, and a call to what stands
    // before the bracket: "a/b(c)" goes through both steps and gives "b". Signs at the edges are
    // stripped, and when nothing speakable is left the word "code" stands in.
    const std::pair<const char*, const char*> cases[] = {
        {"make", "make"},     {"src/app/main.cpp", "main.cpp"}, {"dir/", "dir"},   {"start(now)", "start"},
        {"=>", "code"},       {"  --flag  ", "flag"},           {"a/b(c)", "b"},    {"", "code"},
        {"日本語", "日本語"}, {"(x)", "code"},                  {"😀x😀", "x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Markdown::spokenCode(u(in)), u(out)) << in;
}

TEST(MDStyle, SizesFollowTheScaleAtParseTime) {
    MDStyle::scale = 1.0;
    EXPECT_EQ(MDStyle::body().size, 19);
    EXPECT_EQ(MDStyle::code().size, 17);
    EXPECT_EQ(MDStyle::codeBlock().size, 15);
    EXPECT_EQ(MDStyle::heading(1).size, 26);
    // A level beyond the defined headings gets the body size.
    EXPECT_EQ(MDStyle::heading(7).size, 19);
    const CleanedText before = Markdown::parse("# Big\nsmall", true);
    MDStyle::scale = 1.1;
    // Scaled sizes are rounded to whole numbers: 19 × 1.1 = 20.9 gives 21, and 26 × 1.1 = 28.6
    // gives 29.
    EXPECT_EQ(MDStyle::body().size, 21);
    EXPECT_EQ(MDStyle::heading(1).size, 29);
    const CleanedText after = Markdown::parse("# Big\nsmall", true);
    // Parsed text keeps the sizes of its own parse, so changing the scale means parsing again to
    // see it.
    EXPECT_EQ(at(before, "Big").font.size, 26);
    EXPECT_EQ(at(after, "Big").font.size, 29);
    EXPECT_EQ(at(after, "small").font.size, 21);
    // Put back for the tests that follow. The expectations above don't end the test when they
    // fail, so this line is still reached.
    MDStyle::scale = 1.0;
    // Each call makes a block with a new id; otherwise two separate code blocks would look like
    // one box.
    EXPECT_NE(MDStyle::codeBlockParagraph().textBlocks[0].id, MDStyle::codeBlockParagraph().textBlocks[0].id);
    EXPECT_EQ(MDStyle::tableBorder().light.a, 1);
    EXPECT_EQ(MDStyle::tableBorder().dark.a, 1);
    EXPECT_EQ(MDStyle::color(ColorRole::body), kBodyColor());
}
