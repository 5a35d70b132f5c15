// The update window: an offer shows the versions, the release notes and the
// three choices, each of which answers once; the download shows its progress
// with Cancel; a closing message has only OK and reports when it was read.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include "platform/update/UpdateWindow.h"

namespace {

// Finds a widget by its object name and gives null if no child of type T has it. The callers use
// the result at once, so the names and widget types in the window must be kept in step with these
// tests.
template <typename T>
T* part(UpdateWindow& w, const char* name) {
    return w.window()->findChild<T*>(QString::fromLatin1(name));
}

// version and display differ on purpose: the expected text says 0.2, so showing the version field
// would fail.
UpdateItem item() {
    UpdateItem i;
    i.version = "0.2.0";
    i.display = "0.2";
    i.notes = "## What is new\n\n- Dictation in every field\n- Faster reading";
    return i;
}

TEST(UpdateWindow, AnOfferShowsTheVersionsAndNotesAndEachChoiceAnswersOnce) {
    const struct {
        const char* button;
        UpdateChoice choice;
    } cases[] = {{"update-install", UpdateChoice::install},
                 {"update-skip", UpdateChoice::skip},
                 {"update-later", UpdateChoice::dismiss}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Returns each text unchanged, so the expectations can use the source strings.
        UpdateWindow w([](const QString& s) { return s; });
        std::vector<UpdateChoice> answers;
        w.showUpdate(item(), "0.1.0", false, [&](UpdateChoice a) { answers.push_back(a); });
        ASSERT_TRUE(w.window()->isVisible());
        EXPECT_EQ(w.window()->windowTitle(), "Software Update");
        EXPECT_EQ(part<QLabel>(w, "update-detail")->text(),
                  "Quorline 0.2 is now available\u2014you have 0.1.0. Would you like to install it now?");
        EXPECT_TRUE(part<QTextBrowser>(w, "update-notes")->toPlainText().contains("Faster reading"));
        for (const char* b : {"update-install", "update-skip", "update-later"})
            EXPECT_TRUE(part<QPushButton>(w, b)->isVisibleTo(w.window())) << b;
        EXPECT_FALSE(part<QPushButton>(w, "update-ok")->isVisibleTo(w.window()));
        part<QPushButton>(w, c.button)->click();
        // The second click must add nothing: the comparison below allows exactly one answer. Each
        // row gets a new window because a choice uses up the offer.
        part<QPushButton>(w, c.button)->click();
        EXPECT_EQ(answers, std::vector<UpdateChoice>{c.choice});
    }
}

TEST(UpdateWindow, ProgressThenAMessageThatReportsWhenItWasRead) {
    // Translates a single word, enough to show that the button's label goes through the given
    // function.
    UpdateWindow w([](const QString& s) { return s == "OK" ? QStringLiteral("Aceptar") : s; });
    int cancelled = 0, read = 0;
    w.onClosed = [&] { ++cancelled; };
    w.showStatus("Downloading update\u2026");
    w.showProgress(3 * 1024 * 1024, 12 * 1024 * 1024);
    auto* bar = part<QProgressBar>(w, "update-progress");
    // 3 of 12 MiB is a quarter, and the bar's maximum is one more than its full value: 250 with a
    // maximum of 1001 would fit, since 250 * 4 = 1001 - 1. The bar thus never reaches its maximum
    // through this ratio.
    EXPECT_EQ(bar->value() * 4, bar->maximum() - 1);
    EXPECT_TRUE(part<QLabel>(w, "update-detail")->text().contains("of"));
    ASSERT_TRUE(part<QPushButton>(w, "update-cancel")->isVisibleTo(w.window()));
    part<QPushButton>(w, "update-cancel")->click();
    EXPECT_EQ(cancelled, 1);

    w.showMessage("The update is damaged and was deleted.", "signature", [&] { ++read; });
    auto* ok = part<QPushButton>(w, "update-ok");
    EXPECT_EQ(ok->text(), "Aceptar");
    EXPECT_FALSE(part<QPushButton>(w, "update-cancel")->isVisibleTo(w.window()));
    ok->click();
    EXPECT_EQ(read, 1);
    EXPECT_FALSE(w.window()->isVisible());
    // Closing by OK reports through the message's own callback and must not also count as a
    // cancel.
    EXPECT_EQ(cancelled, 1);
}

}  // namespace
