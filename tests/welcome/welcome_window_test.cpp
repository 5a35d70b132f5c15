// The onboarding window's page rules, state lines and page texts, driven
// through its own controls.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/L10n.h"
#include "selfcheck/UnitTests.h"
#include "support/TestHome.h"
#include "widgets/BrandButton.h"
#include "widgets/ChoiceTile.h"
#include "widgets/PaperPalette.h"
#include "widgets/WrappingLabel.h"
#include "windows/welcome/WelcomeWindow.h"

namespace {

// The check groups run here add to and remove from the history stores: they
// are the test home's, never the user's.
const auto* home = testhome::registerHome("quorline-welcome-home-");

using Page = WelcomeWindow::Page;

// A state in which everything is installed, granted and confirmed but neither feature has been
// tried. Tests change just the fields they are about, so the page a window opens on follows from
// those changes; unchanged, the state opens on Page::read.
WelcomeState ready() {
    WelcomeState s;
    s.installed = s.voiceReady = s.dictationReady = true;
    s.axGranted = s.micGranted = true;
    s.languagesConfirmed = true;
    s.languages = {{QStringLiteral("en-GB"), Provider::kokoro, QStringLiteral("bf_emma")}};
    return s;
}

// Finds a line of driverState() by its prefix and returns the rest of it. A missing line gives
// "<absent>" instead of an empty string, so it cannot pass for a line whose value is empty.
QString line(const WelcomeWindow& w, const QString& prefix) {
    for (const QString& l : w.driverState())
        if (l.startsWith(prefix)) return l.mid(prefix.size());
    return QStringLiteral("<absent>");
}

// The lightest grey level a view draws over black.
int lightestInk(QWidget* view) {
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // Leaving out DrawWindowBackground keeps the window background out of the picture, so the
    // black fill stays behind the text and light pixels come from what is drawn over it.
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int lightest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) lightest = std::max(lightest, qGray(image.pixel(x, y)));
    return lightest;
}

}  // namespace

// Each case needs a window of its own, because a window's first apply() settles its page. The
// cases differ from ready() in a few fields, so each shows what decides the page.
TEST(WelcomeWindow, TheFirstStatePicksThePageAndLaterStatesNeverMoveIt) {
    const struct {
        const char* name;
        std::function<void(WelcomeState&)> change;
        Page page;
    } cases[] = {
        {"languages unconfirmed",
         [](WelcomeState& s) {
             // Both tries are marked done to show that unconfirmed languages outrank them; without
             // this line's change the same state would open on Page::done.
             s.languagesConfirmed = false;
             s.triedRead = s.triedDictation = true;
         },
         Page::languages},
        {"not installed, no access",
         [](WelcomeState& s) {
             s.installed = false;
             s.axGranted = false;
         },
         Page::setup},
        {"installed, no access", [](WelcomeState& s) { s.axGranted = false; }, Page::setup},
        {"nothing tried", [](WelcomeState&) {}, Page::read},
        {"read tried", [](WelcomeState& s) { s.triedRead = true; }, Page::dictate},
        {"everything done", [](WelcomeState& s) { s.triedRead = s.triedDictation = true; }, Page::done},
    };
    for (const auto& c : cases) {
        WelcomeWindow w;
        WelcomeState s = ready();
        c.change(s);
        w.apply(s);
        EXPECT_EQ(w.page(), c.page) << c.name;
        // Flips fields that would send a fresh window elsewhere. For "nothing tried" the later
        // state has unconfirmed languages and would open on Page::languages, yet this window has
        // to stay on Page::read.
        WelcomeState later = s;
        later.languagesConfirmed = !s.languagesConfirmed;
        later.triedRead = !s.triedRead;
        w.apply(later);
        EXPECT_EQ(w.page(), c.page) << c.name << ": a later state moved the page";
    }
}

TEST(WelcomeWindow, StartNowWorksOnlyWithAccessibilityAndMovesToTheReadPage) {
    WelcomeWindow w;
    int early = 0;
    w.onStartEarly = [&] { ++early; };
    WelcomeState s = ready();
    // The installation stays unfinished for the whole test, so accessibility is the one thing that
    // changes between the two states.
    s.installed = false;
    s.axGranted = false;
    w.apply(s);
    ASSERT_EQ(w.page(), Page::setup);
    // The line joins three parts with bars: whether the tile can be used, its title and the detail
    // below it, which here gives the reason it is inactive.
    EXPECT_EQ(line(w, "start="), QStringLiteral("inactive|Start now|once accessibility is on"));
    EXPECT_EQ(line(w, "accessibility="), QStringLiteral("button:Turn On…"));
    s.axGranted = true;
    w.apply(s);
    // Granting access updates the lines but does not turn the page; that waits for startEarly(),
    // which also calls onStartEarly once.
    EXPECT_EQ(w.page(), Page::setup);
    EXPECT_EQ(line(w, "accessibility="), QStringLiteral("check"));
    EXPECT_EQ(line(w, "microphone="), QStringLiteral("none"));
    w.startEarly();
    EXPECT_EQ(early, 1);
    EXPECT_EQ(w.page(), Page::read);
    // Back shows the choice row again.
    w.goBack();
    EXPECT_EQ(w.page(), Page::setup);
    EXPECT_FALSE(w.startTile()->isHidden());
}

// Walks the three steps in order. Copying the sample finishes the first, a state with triedRead
// set finishes the second, and readerOpen going from true back to false finishes the third and
// leaves Next enabled.
TEST(WelcomeWindow, TheReadStepsFollowCopyReadAndPutAway) {
    WelcomeWindow w;
    WelcomeState s = ready();
    w.apply(s);
    ASSERT_EQ(w.page(), Page::read);
    EXPECT_EQ(line(w, "steps="), QStringLiteral("active,pending,pending"));
    EXPECT_EQ(line(w, "next="), QStringLiteral("disabled|Next"));
    w.copySample();
    EXPECT_EQ(line(w, "steps="), QStringLiteral("done,active,pending"));
    ASSERT_NE(w.troubleTimer(), nullptr) << "the hint timer starts once the paragraph is copied";
    s.triedRead = true;
    // Both fields arrive in one state: the read is done and the reader is still open, so the last
    // step becomes active and the hint timer is no longer needed.
    s.readerOpen = true;
    w.apply(s);
    EXPECT_EQ(w.troubleTimer(), nullptr);
    EXPECT_EQ(line(w, "steps="), QStringLiteral("done,done,active"));
    s.readerOpen = false;
    w.apply(s);
    EXPECT_EQ(line(w, "steps="), QStringLiteral("done,done,done"));
    EXPECT_EQ(line(w, "next="), QStringLiteral("enabled|Next"));
}

// A read that lies before the window's first state cannot be watched, so its steps all count as
// done, the closing of the reader included. The window opens on the dictation page, and goBack()
// is needed to see the reading steps.
TEST(WelcomeWindow, AFirstStateWithAReadCountsThePanelAsPutAway) {
    WelcomeWindow w;
    WelcomeState s = ready();
    s.triedRead = true;
    w.apply(s);
    ASSERT_EQ(w.page(), Page::dictate);
    w.goBack();
    EXPECT_EQ(line(w, "steps="), QStringLiteral("done,done,done"));
    EXPECT_EQ(line(w, "next="), QStringLiteral("enabled|Next"));
    // A reader that was never seen open is not put away.
    WelcomeWindow other;
    WelcomeState fresh = ready();
    other.apply(fresh);
    fresh.triedRead = true;
    other.apply(fresh);
    // The read came between two states of this window, but readerOpen was never true. So the
    // middle step is done, the copy step is still active because copySample() was not called, and
    // the last step goes on waiting.
    EXPECT_EQ(line(other, "steps="), QStringLiteral("active,done,active"));
}

TEST(WelcomeWindow, DictationWaitsForItsModelWithProgress) {
    WelcomeWindow w;
    WelcomeState s = ready();
    s.triedRead = true;
    s.dictationReady = false;
    w.apply(s);
    ASSERT_EQ(w.page(), Page::dictate);
    EXPECT_EQ(line(w, "waiting="), QStringLiteral("true"));
    EXPECT_EQ(w.dictateWaitLabel()->text(), QStringLiteral("Getting dictation ready…"));
    s.dictationFraction = 0.42;
    w.apply(s);
    EXPECT_EQ(w.dictateWaitLabel()->text(), QStringLiteral("Getting dictation ready… 42%"));
    // 0.9995 is 99.95 percent, which would round to 100% while the model is still not ready. This
    // close to the end the label says that the download is being checked and shows no number.
    s.dictationFraction = 0.9995;
    w.apply(s);
    EXPECT_EQ(w.dictateWaitLabel()->text(), QStringLiteral("Checking the download…"));
    s.dictationReady = true;
    w.apply(s);
    EXPECT_EQ(line(w, "waiting="), QStringLiteral("false"));
    EXPECT_EQ(line(w, "steps="), QStringLiteral("active,pending"));
    // The state with dictating set is applied on its own, so the window sees dictation begin
    // before it sees it end with triedDictation set.
    s.dictating = true;
    w.apply(s);
    s.dictating = false;
    s.triedDictation = true;
    w.apply(s);
    EXPECT_EQ(line(w, "steps="), QStringLiteral("done,done"));
    EXPECT_FALSE(w.dictateSuccess()->isHidden());
    EXPECT_EQ(line(w, "next="), QStringLiteral("enabled|Next"));
    // The hint row is made once however often it is asked for.
    w.showTrouble();
    QWidget* first = w.troubleRow();
    w.showTrouble();
    EXPECT_EQ(w.troubleRow(), first);
}

TEST(WelcomeWindow, TheWaitTileShowsPercentAndTimeLeft) {
    WelcomeWindow w;
    WelcomeState s = ready();
    s.installed = false;
    // 0.426 is 42.6 percent and shows as 43%; 150 seconds are 2.5 minutes and show as ~3 min.
    // Below a minute, as with 59 seconds, the text is <1 min and not a rounded number.
    s.installFraction = 0.426;
    s.installETASeconds = 150;
    w.apply(s);
    EXPECT_EQ(w.waitTile()->barDetail(), QStringLiteral("43% · ~3 min"));
    s.installETASeconds = 59;
    w.apply(s);
    EXPECT_EQ(w.waitTile()->barDetail(), QStringLiteral("43% · <1 min"));
    // With no estimate the separating dot has to go as well, leaving the bare percentage.
    s.installETASeconds.reset();
    w.apply(s);
    EXPECT_EQ(w.waitTile()->barDetail(), QStringLiteral("43%"));
}

TEST(WelcomeWindow, SampleParagraphAndLanguageNote) {
    // An empty list gives the English paragraph, and so does a list holding only a language
    // without a paragraph of its own, such as "sv".
    const QString english = WelcomeWindow::sample({});
    EXPECT_TRUE(english.startsWith(QStringLiteral("Welcome to Quorline.")));
    EXPECT_EQ(WelcomeWindow::sample({"sv"}), english);
    // The region does not matter and the first language with a paragraph wins: "fr-CA" gives the
    // French text although "ko" follows. In the next check "sv" is passed over and "ko-KR" gives
    // the same text as "ko".
    EXPECT_TRUE(WelcomeWindow::sample({"fr-CA", "ko"}).startsWith(QStringLiteral("Bienvenue")));
    EXPECT_EQ(WelcomeWindow::sample({"sv", "ko-KR"}), WelcomeWindow::sample({"ko"}));

    WelcomeWindow w;
    WelcomeState s = ready();
    s.languagesConfirmed = false;
    s.languages = {{QStringLiteral("pt-BR"), Provider::apple, QStringLiteral("x")}};
    w.apply(s);
    const QString note = w.languageNote()->text();
    // The note is written around the single language, with its name in it twice. The same window
    // is then given Japanese and has to replace the note with the general text, so the note
    // follows later states even though the page does not.
    EXPECT_EQ(note.count(QStringLiteral("Portuguese")), 2) << note.toStdString();
    s.languages = {{QStringLiteral("ja"), Provider::apple, QStringLiteral("x")}};
    w.apply(s);
    EXPECT_TRUE(w.languageNote()->text().startsWith(QStringLiteral("Each language gets its best voice")));
}

// The Home and onboarding check groups of the self-check suite, on their own.
TEST(WelcomeWindow, TheHomeAndOnboardingCheckGroupsPass) {
    ASSERT_TRUE(kTestHome()) << "the history checks would write the user's stores";
    // The summary is read from standard output, so the output is captured around the run and
    // printed again with any failure.
    testing::internal::CaptureStdout();
    const int status = UnitTests::runOrder({"welcomeClose", "displayLanguage", "homeWidth", "homeHistory"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << out;
    const QStringList lines = QString::fromStdString(out).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    const QStringList summary = lines.last().split(' ');
    // A lower limit on the number of passes, since a run that carried out hardly any checks would
    // also end with "0 failed".
    EXPECT_GT(summary.value(0).toInt(), 60) << out;
    EXPECT_EQ(lines.last().mid(summary.value(0).size()), QStringLiteral(" passed, 0 failed")) << out;
}

TEST(WelcomeWindow, TheParagraphAndTheDictationBoxAreReadableInTheDark) {
    WelcomeWindow w;
    PaperPalette::apply(&w, true);
    // With this attribute show() lays out and polishes the widgets without putting a window on the
    // screen, so the views have their real sizes when they are rendered.
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.apply(ready());
    w.show();
    QApplication::processEvents();
    ASSERT_EQ(w.page(), Page::read);
    // Grey runs from 0 to 255 and the picture starts out black, so dark text would leave the
    // maximum low, while readable text has to reach above 170 somewhere.
    EXPECT_GT(lightestInk(w.sampleView()), 170) << "the sample paragraph is drawn dark on the dark window";
    w.goNext();
    ASSERT_EQ(w.page(), Page::dictate);
    // Lets the page that has just come into view finish its layout before its field is rendered.
    QApplication::processEvents();
    w.dictateField()->setPlainText(QStringLiteral("Dictated words"));
    EXPECT_GT(lightestInk(w.dictateField()), 170) << "dictated text is drawn dark on the dark window";
}

// The languages page keeps its buttons below the list in every interface
// language: the Japanese text wraps to more lines than the English.
TEST(WelcomeWindow, TheLanguageButtonsStayBelowTheListInEveryLanguage) {
    for (AppLanguage language : {AppLanguage::english, AppLanguage::korean, AppLanguage::japanese}) {
        // Set before the window is built, so that its labels are made in this language and the
        // layout is measured with their real length.
        L10n::use(language);
        WelcomeWindow w;
        w.setAttribute(Qt::WA_DontShowOnScreen);
        WelcomeState s = ready();
        s.languagesConfirmed = false;
        w.apply(s);
        w.show();
        QApplication::processEvents();
        ASSERT_EQ(w.page(), Page::languages);
        auto* box = w.findChild<QWidget*>(QStringLiteral("languageListBox"));
        auto* add = w.findChild<QWidget*>(QStringLiteral("addLanguage"));
        ASSERT_TRUE(box && add);
        // Both rectangles are mapped into the window's coordinates, since positions relative to
        // different parents could not be compared. QRect::bottom() is the last row inside the
        // rectangle, so a greater top means that they share no row of pixels.
        const QRect boxRect(box->mapTo(&w, QPoint()), box->size());
        const QRect addRect(add->mapTo(&w, QPoint()), add->size());
        EXPECT_GT(addRect.top(), boxRect.bottom())
            << language.rawValue().toStdString() << ": the buttons cover the list";
    }
    // The interface language belongs to the whole program, and other tests compare English texts.
    L10n::use(AppLanguage::english);
}
