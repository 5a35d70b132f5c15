/*
 * Checks the path of the terms from raw bytes to a recorded acceptance. Terms strips the editors'
 * notes, finds the version line, joins wrapped lines and renders the result, then compares the
 * version with the one in the preferences. TermsWindow shows that text and ends in agreement or in
 * termination. The window tests replace the static terminate function first, so quitting can be
 * counted without ending the test process.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "core/Prefs.h"
#include "core/PrefsStore.h"
#include "shell/Terms.h"
#include "shell/TermsWindow.h"

TEST(Terms, VersionLineAndEditorsNotes) {
    const struct {
        const char* text;
        std::optional<QString> version;
    } cases[] = {
        {"# Terms\n\nVersion 1.3\n", QStringLiteral("1.3")},
        {"Version 2.\n", QStringLiteral("2.")},
        {"version 2.0\n", std::nullopt},
        {"<!-- Version 9.9 -->\nVersion 1.0", QStringLiteral("1.0")},
        {"no version here", std::nullopt},
    };
    // Notes are stripped before the version is sought, so the 9.9 inside the comment is passed
    // over and 1.0 is found. The match is case-sensitive, and "2." keeps its full stop.
    for (const auto& c : cases) EXPECT_EQ(Terms::versionOf(Terms::textOf(c.text)), c.version) << c.text;
    // A note may span lines. Of the note and the blank lines after it, a single line break is left
    // between a and b.
    EXPECT_EQ(Terms::textOf("a\n<!-- one\nspanning two -->\n\n\nb"), QStringLiteral("a\nb"));
    // The byte 0xff never occurs in UTF-8, so the input gives no text at all instead of
    // replacement characters.
    EXPECT_FALSE(Terms::textOf(QByteArray("\xff\xfe bad", 6)));
}

TEST(Terms, WrappedLinesFlowIntoParagraphsWhileBlocksKeepTheirLines) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"one\ntwo\nthree", "one two three"},
        {"one\n\ntwo", "one\n\ntwo"},
        {"# Heading\ntext", "# Heading\ntext"},
        {"| a | b |\ntext", "| a | b |\ntext"},
        {"- item\n  wrapped", "- item wrapped"},
        {"> quote\nwrapped", "> quote wrapped"},
        {"text\n1. first\n2) second", "text\n1. first\n2) second"},
        {"text\n* star\n> quote", "text\n* star\n> quote"},
    };
    // List items and quotes take in the line that follows, losing its indent: "- item" and "
    // wrapped" become "- item wrapped". Headings and table rows do not, and a line opening a new
    // block is never pulled up into the text before it.
    for (const auto& c : cases) EXPECT_EQ(Terms::joinedLines(c.in), QString::fromUtf8(c.out)) << c.in;
}

TEST(Terms, AcceptanceFollowsTheRecordedVersion) {
    Prefs p;
    p.acceptedTermsVersion = "1.2";
    EXPECT_FALSE(Terms::needsAcceptance(QStringLiteral("1.2"), p));
    EXPECT_TRUE(Terms::needsAcceptance(QStringLiteral("1.3"), p));
    // Terms without a readable version count as not accepted, whatever was recorded earlier.
    EXPECT_TRUE(Terms::needsAcceptance(std::nullopt, p));
    EXPECT_TRUE(Terms::version().has_value()) << "the shipped terms carry a version";
}

TEST(Terms, RenderedTextIsSmallerButReadableAndHidesTheNotes) {
    const AttributedText r = Terms::rendered("# Title\n\nBody <!-- x --> text");
    // Without runs the loop below would pass having checked nothing.
    ASSERT_FALSE(r.runs().empty());
    for (const TextRun& run : r.runs()) EXPECT_GE(run.attributes.font.size, 11.0);
    EXPECT_FALSE(Terms::rendered(*Terms::textOf("a<!-- hidden -->b")).string().contains("hidden"));
}

class TermsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = TermsWindow::terminate;
        // The replacement captures this fixture, so TearDown must put the saved function back
        // before the fixture is destroyed.
        TermsWindow::terminate = [this] { ++terminations; };
    }
    void TearDown() override { TermsWindow::terminate = saved; }
    std::function<void()> saved;
    int terminations = 0;
};

TEST_F(TermsWindowTest, QuitAndClosingEndTheApplicationAgreeDoesNot) {
    {
        TermsWindow w;
        w.show();
        w.quitButton()->click();
        EXPECT_EQ(terminations, 1);
        w.close();  // the close button is Quit too
        EXPECT_EQ(terminations, 2);
        // Closing asks for termination but does not hide the window, so the terms cannot be
        // dismissed that way.
        EXPECT_TRUE(w.isVisible());
    }
    TermsWindow w;
    int agreed = 0;
    w.onAgree = [&] { ++agreed; };
    w.show();
    EXPECT_TRUE(w.agreeButton()->isEnabled());
    EXPECT_FALSE(w.textView()->toPlainText().contains("Keep the version line"));
    EXPECT_TRUE(w.textView()->toPlainText().contains("Version 1.0"));
    w.agreeButton()->click();
    EXPECT_EQ(agreed, 1);
    EXPECT_TRUE(w.agreed());
    EXPECT_FALSE(w.isVisible());
    // Still the 2 from the first window: the window going away after Agree is not taken for a
    // Quit.
    EXPECT_EQ(terminations, 2);
}

TEST_F(TermsWindowTest, AcceptingBlocksUntilAgreeAndRemembersTheVersion) {
    Prefs prefs;
    prefs.acceptedTermsVersion = "0.1";
    bool windowWasUp = false;
    // Queued before the call below, because acceptIfNeeded blocks. The click can only come from
    // the event loop that runs while it waits, and the window is looked up among the top-level
    // widgets since the call hands out no pointer.
    QTimer::singleShot(100, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* w = qobject_cast<TermsWindow*>(top); w && w->isVisible()) {
                windowWasUp = true;
                w->agreeButton()->click();
            }
    });
    TermsWindow::acceptIfNeeded(prefs);
    EXPECT_TRUE(windowWasUp);
    EXPECT_EQ(prefs.acceptedTermsVersion, *Terms::version());
    EXPECT_FALSE(prefs.acceptedTermsAt.isEmpty());
    // Loaded afresh, so the acceptance must have been saved and not only set in the caller's
    // preferences.
    EXPECT_EQ(PrefsStore::load().acceptedTermsVersion, *Terms::version());
    EXPECT_FALSE(Terms::needsAcceptance(PrefsStore::load()));
    // No timer is waiting to click this time, so a window shown here would keep the test from
    // going on.
    TermsWindow::acceptIfNeeded(prefs);  // nothing to show: returns at once
    EXPECT_EQ(terminations, 0);
}
