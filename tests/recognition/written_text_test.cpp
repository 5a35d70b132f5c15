// Bare recognised words as written text: sentence case, "I", abbreviations,
// names from a cased word list and the user's terms, and the end mark; and
// pocketsphinx's own takes coming out that way.
#include <gtest/gtest.h>

#include "RecognitionFixtures.h"
#include "recognition/WrittenText.h"

using namespace recognitiontest;

namespace {

const WrittenText::CasedWords& smallList() {
    static const auto words = WrittenText::CasedWords::fromLines(
        {"John", "John's", "Boston", "Paul", "Will", "will", "May", "may", "NASA", "A", "a", "english", "English"});
    return words;
}

}  // namespace

TEST(WrittenText, SpokenWordsBecomeASentence) {
    struct Case {
        const char* spoken;
        const char* written;
        bool complete = true;
        QStringList vocabulary = {};
    };
    const std::vector<Case> cases = {
        {"he was not an ill disposed young man", "He was not an ill disposed young man."},
        {"and mr john dashwood had then leisure", "And Mr. John dashwood had then leisure."},
        // After a title comes a name, though the list has the word too.
        {"ask mr will", "Ask Mr. Will."},
        {"had he known", "Had he known."},  // a condition, not a question
        {"i think i'm late and i'll call dr paul", "I think I'm late and I'll call Dr. Paul."},
        {"we met john's friend in boston", "We met John's friend in Boston."},
        // A word the list also has in lower case is no name.
        {"will you come in may", "Will you come in may?"},
        {"what is the time", "What is the time?"},
        {"do you know nasa", "Do you know NASA?"},
        // Wh-words open statements too; only a verb after them asks.
        {"when i came home i slept", "When I came home I slept."},
        {"is it", "Is it?"},
        {"st paul is here", "St. Paul is here."},
        {"the st is wide", "The st is wide."},  // no name after it: left alone
        {"apples oranges etc", "Apples oranges etc."},
        {"he speaks english", "He speaks english."},  // the list has both forms
        {"twenty one apples", "Twenty one apples."},  // numbers stay words
        {"he was not", "He was not", false},          // still being spoken: no end mark
        {"open quorline in new york", "Open Quorline in New York.", true, {"Quorline", "New York"}},
        {"iphone is new", "iPhone is new.", true, {"iPhone"}},
        {"", ""},
    };
    for (const Case& c : cases) {
        WrittenText::Options options{c.complete, c.vocabulary};
        EXPECT_EQ(WrittenText::text(QString::fromUtf8(c.spoken), options, smallList()), QString::fromUtf8(c.written))
            << c.spoken;
    }
    // One written word for each spoken one, so word times stay with them.
    const QStringList spoken{"i", "met", "mr", "john"};
    EXPECT_EQ(WrittenText::words(spoken, {}, smallList()), (QStringList{"I", "met", "Mr.", "John."}));
}

TEST(WrittenText, DebiansWordListNamesPeopleAndPlacesButNotWords) {
    const auto& system = WrittenText::CasedWords::system();
    ASSERT_FALSE(system.isEmpty()) << WrittenText::CasedWords::systemPath().toStdString()
                                   << " is missing: run scripts/setup (wamerican)";
    EXPECT_EQ(system.name("paul"), QStringLiteral("Paul"));
    EXPECT_EQ(system.name("monday"), QStringLiteral("Monday"));
    EXPECT_EQ(system.name("london"), QStringLiteral("London"));
    // "john" is also a word in the list: only a title makes it a name.
    for (const char* word : {"will", "man", "young", "the", "a", "i", "john"})
        EXPECT_TRUE(system.name(word).isEmpty()) << word;
}

TEST(WrittenText, PocketsphinxTakesAreCasedAndPunctuated) {
    WhisperEngine engine;
    ASSERT_TRUE(engine.modelIsInstalled()) << "pocketsphinx-en-us is missing: run scripts/setup";
    for (const char* id : {"0870", "0880", "0890", "0920", "0930"}) {
        const auto samples = WhisperEngine::pcm16k(librivox(id));
        ASSERT_TRUE(samples);
        const QString text = engine.transcribe(*samples, "en");
        ASSERT_FALSE(text.isEmpty()) << id;
        EXPECT_TRUE(text[0].isUpper()) << id << ": " << text.toStdString();
        EXPECT_TRUE(text.endsWith(u'.')) << id << ": " << text.toStdString();
        if (QLatin1String(id) == QLatin1String("0870")) {
            EXPECT_TRUE(text.contains(QStringLiteral("Mr. John"))) << text.toStdString();
        }
    }
    // The live stream's words are written out too, without the end mark.
    const auto samples = WhisperEngine::pcm16k(librivox("0880"));
    engine.beginStream("en");
    engine.feedStream(*samples);
    const QString partial = engine.streamText();
    const auto final = engine.endStream();
    ASSERT_FALSE(partial.isEmpty());
    EXPECT_TRUE(partial[0].isUpper()) << partial.toStdString();
    EXPECT_FALSE(partial.endsWith(u'.')) << partial.toStdString();
    ASSERT_TRUE(final);
    EXPECT_TRUE(final->text.endsWith(u'.')) << final->text.toStdString();
}
