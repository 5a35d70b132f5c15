// The reading panel as a window of a real desktop (openbox, no compositor):
// a drag on its background moves it and a drag on its edge resizes it, both
// through the window manager; Space still pauses after a bar control was
// clicked; without a compositor its corners are not painted black; the
// listening halo paints no black band and lets clicks through to the window
// under it.
#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "desktop/Desktop.h"
#include "platform/queues/RunLoop.h"
#include "platform/x11/Compositing.h"
#include "reading/panel/OverlayPanel.h"
#include "reading/panel/ReadingTextView.h"
#include "shell/HaloWindow.h"
#include "widgets/BarButton.h"
#include "widgets/BusySpinner.h"
#include "widgets/ChoiceButton.h"

namespace {

QString shotPath(const QString& name) { return QDir::tempPath() + "/ql-panel-window-" + name + ".png"; }

struct ShownPanel {
    OverlayPanel panel;
    desktop::WindowId window = 0;
    int plays = 0;
    explicit ShownPanel(bool makingKey) {
        panel.setAppearance("light");
        panel.setContent(QStringLiteral("One sentence to read. Another one follows it."));
        panel.onPlayToggle = [this] { ++plays; };
        panel.setFrame({100, 150, 760, 300});
        panel.showOnActiveSpace(makingKey, false);
        if (const auto w = desktop::waitForWindow("Reading", 10)) window = *w;
        desktop::waitUntil([&] { return panel.isVisible() && desktop::windowGeometry(window).has_value(); }, 5);
        RunLoop::spin(0.3);
    }
};

bool isBlack(const QColor& c) { return c.red() < 12 && c.green() < 12 && c.blue() < 12; }

}  // namespace

TEST(PanelWindowOnDesktop, DragOnTheBackgroundMovesAndOnTheEdgeResizes) {
    ASSERT_FALSE(Compositing::isActive()) << "the bed runs openbox alone";
    ShownPanel shown(false);
    ASSERT_NE(shown.window, 0u);
    int reported = 0;
    QRectF lastReported;
    shown.panel.onFrameChange = [&](const QRectF& f) {
        ++reported;
        lastReported = f;
    };
    const auto start = desktop::windowGeometry(shown.window);
    ASSERT_TRUE(start.has_value());

    // The strip above the text is background: a drag there moves the panel.
    ASSERT_TRUE(desktop::dragWhileSpinning(start->x + 300, start->y + 18, start->x + 420, start->y + 98, 16));
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            const auto g = desktop::windowGeometry(shown.window);
            return g && std::abs(g->x - (start->x + 120)) <= 3 && std::abs(g->y - (start->y + 80)) <= 3;
        },
        5))
        << "the panel did not follow the drag";
    const auto moved = desktop::windowGeometry(shown.window);
    EXPECT_EQ(moved->width, start->width);
    EXPECT_EQ(moved->height, start->height);
    ASSERT_TRUE(desktop::waitUntil([&] { return reported > 0; }, 10)) << "a move by the user was not reported";

    // The right edge resizes it, wider by the drag.
    reported = 0;
    const int edgeX = moved->x + moved->width - 2, midY = moved->y + moved->height / 2;
    ASSERT_TRUE(desktop::dragWhileSpinning(edgeX, midY, edgeX + 90, midY, 16));
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            const auto g = desktop::windowGeometry(shown.window);
            return g && std::abs(g->width - (moved->width + 90)) <= 4;
        },
        5))
        << "the panel was not resized by its edge";
    const auto resized = desktop::windowGeometry(shown.window);
    EXPECT_EQ(resized->x, moved->x);
    EXPECT_EQ(resized->height, moved->height);
    ASSERT_TRUE(
        desktop::waitUntil([&] { return reported > 0 && std::abs(lastReported.width() - resized->width) < 1; }, 10));

    // The bottom edge cannot make it smaller than the reading layout needs.
    const int bottomY = resized->y + resized->height - 2, midX = resized->x + resized->width / 2;
    ASSERT_TRUE(desktop::dragWhileSpinning(midX, bottomY, midX, bottomY - 260, 16));
    RunLoop::spin(0.5);
    const auto least = desktop::windowGeometry(shown.window);
    EXPECT_GE(least->height, int(shown.panel.readingMinimumSize().height()) - 1);
    EXPECT_LT(least->height, resized->height);
    desktop::screenshot(shown.window).save(shotPath("resized"));
}

TEST(PanelWindowOnDesktop, SpacePausesAfterABarControlWasClicked) {
    ShownPanel shown(true);
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == shown.window; }, 5));
    // Open the speed list with a click and close it with a pick, as a user does.
    desktop::clickOn(shown.panel.speedPopup());
    ASSERT_TRUE(desktop::waitUntil([&] { return shown.panel.speedPopup()->isOpen(); }, 5));
    shown.panel.speedPopup()->pick(6);
    ASSERT_TRUE(desktop::waitUntil([&] { return !shown.panel.speedPopup()->isOpen(); }, 5));
    // And the play button, clicked for real.
    desktop::clickOn(shown.panel.playButton());
    ASSERT_TRUE(desktop::waitUntil([&] { return shown.plays == 1; }, 5));
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindow() == shown.window; }, 5));

    desktop::pressKey("space");
    ASSERT_TRUE(desktop::waitUntil([&] { return shown.plays == 2; }, 5)) << "Space did not reach the reading";
    RunLoop::spin(0.3);
    EXPECT_FALSE(shown.panel.speedPopup()->isOpen()) << "Space re-opened the speed list";
    EXPECT_EQ(shown.plays, 2) << "Space also pressed a bar button";
    desktop::pressKey("space");
    ASSERT_TRUE(desktop::waitUntil([&] { return shown.plays == 3; }, 5));
    for (QWidget* w : shown.panel.findChildren<QWidget*>())
        if (w != shown.panel.textView() && !shown.panel.textView()->isAncestorOf(w) && w->hasFocus())
            ADD_FAILURE() << "focus on " << w->objectName().toStdString();
}

TEST(PanelWindowOnDesktop, WithoutACompositorNothingIsPaintedBlack) {
    ASSERT_FALSE(Compositing::isActive());
    // A white window of another program lies along the bottom of the screen.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    QPushButton below(QStringLiteral("Pause"));
    below.setWindowTitle(QStringLiteral("Below"));
    below.setStyleSheet(QStringLiteral("background: white; color: black;"));
    below.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    int clicks = 0;
    QObject::connect(&below, &QPushButton::clicked, [&] { ++clicks; });
    below.setGeometry(0, area.height() - 140, area.width(), 140);
    below.show();
    ASSERT_TRUE(desktop::waitForWindow("Below", 10));
    RunLoop::spin(0.5);
    const QImage before = desktop::screenshot();

    HaloWindow halo;
    halo.show();
    halo.setSteady(1.0);
    ASSERT_TRUE(desktop::waitUntil([&] { return halo.isVisible(); }, 5));
    RunLoop::spin(1.0);
    const QImage with = desktop::screenshot();
    with.save(shotPath("halo"));
    int black = 0;
    for (int y = area.height() - 110; y < area.height(); ++y)
        for (int x = 0; x < area.width(); x += 2)
            if (isBlack(with.pixelColor(x, y)) && !isBlack(before.pixelColor(x, y))) ++black;
    EXPECT_EQ(black, 0) << "black pixels in the halo's band";
    EXPECT_TRUE(halo.isPlain());

    // The halo never takes a click: the window below gets it (once the
    // window manager has shaped the halo's frame too).
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::passesClicksThrough(halo.winId()); }, 10));
    desktop::click(area.width() / 2, area.height() - 2);
    ASSERT_TRUE(desktop::waitUntil([&] { return clicks == 1; }, 5)) << "the halo took the click";

    // The panel's corners are square without a compositor: no black corner pixels.
    ShownPanel shown(false);
    const QImage panel = desktop::screenshot(shown.window);
    panel.save(shotPath("corners"));
    for (const QPoint& corner : {QPoint(1, 1), QPoint(panel.width() - 2, 1), QPoint(1, panel.height() - 2),
                                 QPoint(panel.width() - 2, panel.height() - 2)})
        EXPECT_FALSE(isBlack(panel.pixelColor(corner))) << corner.x() << "," << corner.y();
    halo.hide();
}

TEST(PanelWindowOnDesktop, TheReaderFloatsAndTheHomeCardIsANormalWindow) {
    OverlayPanel panel;
    panel.setMode(OverlayPanel::Mode::home, false);
    panel.sizeHomeToFit();
    panel.showOnActiveSpace(false, false);
    const auto window = desktop::waitForWindow("Quorline", 10);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(desktop::waitUntil([&] { return !desktop::windowStates(*window).contains("_NET_WM_STATE_ABOVE"); }, 5))
        << "the Home card stays above other windows: " << desktop::windowStates(*window).join(" ").toStdString();
    panel.setMode(OverlayPanel::Mode::reading, false);
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::windowStates(*window).contains("_NET_WM_STATE_ABOVE"); }, 5))
        << "the reader does not float";
    panel.hide();
    panel.setMode(OverlayPanel::Mode::home, false);
    panel.showOnActiveSpace(false, false);
    ASSERT_TRUE(desktop::waitUntil(
        [&] {
            const auto w = desktop::waitForWindow("Quorline", 1);
            return w && !desktop::windowStates(*w).contains("_NET_WM_STATE_ABOVE");
        },
        5))
        << "a Home card shown again floats";
}

TEST(PanelWindowOnDesktop, AutoScrollMovesByWholeLinesOnceTheWordReachesTheLastLine) {
    QString text;
    for (int i = 1; i <= 60; ++i) text += QStringLiteral("Sentence %1 goes on for a few more words here. ").arg(i);
    OverlayPanel panel;
    panel.setContent(text);
    panel.setFrame({100, 150, 760, 300});
    panel.showOnActiveSpace(false, false);
    ASSERT_TRUE(desktop::waitForWindow("Reading", 10));
    RunLoop::spin(0.3);
    ReadingTextView* view = panel.textView();
    QScrollBar* bar = view->verticalScrollBar();
    const auto rectAt = [&](int position) {
        QTextCursor c(view->document());
        c.setPosition(position);
        return view->cursorRect(c);
    };
    // The line at the top of the view: where the layout puts the character there.
    const auto topLineTop = [&] {
        const int at = view->document()->documentLayout()->hitTest(
            QPointF(ReadingTextView::kMargin + 2, bar->value() + 1), Qt::FuzzyHit);
        return rectAt(at).top();
    };
    int scrolls = 0;
    for (qsizetype at = 0; at >= 0 && at < text.size(); at = text.indexOf(u' ', at + 1)) {
        const int start = int(at == 0 ? 0 : at + 1);
        const int before = bar->value();
        const QRect here = rectAt(start);  // where the word is before the view follows it
        panel.highlight(TextRange{start, 4});
        RunLoop::spin(0.005);
        if (bar->value() != before && start > 0) {
            ++scrolls;
            // Only a word on the last whole line in view (or below it) scrolls the view...
            EXPECT_GT(here.bottom() + here.height(), view->viewport()->height()) << "scrolled early, at " << start;
            // ...and then no line is cut at the top.
            EXPECT_GE(topLineTop(), 0) << "a line is cut at the top after scrolling to " << start;
        }
        EXPECT_TRUE(panel.isVisible(TextRange{start, 4})) << start;
        if (scrolls >= 4) break;
    }
    EXPECT_GE(scrolls, 2) << "the view never followed the word";
    desktop::screenshot(desktop::waitForWindow("Reading", 2)).save(shotPath("scrolled"));
}

TEST(PanelWindowOnDesktop, ASavedReaderFrameSmallerThanTheLayoutNeedsIsGrown) {
    OverlayPanel panel;
    // A Home card's size once saved as the reader's (what a language switch used to leave).
    panel.savedFrame = [](OverlayPanel::Mode mode) -> std::optional<QRectF> {
        if (mode == OverlayPanel::Mode::reading) return QRectF(200, 300, 360, 362);
        return std::nullopt;
    };
    panel.setMode(OverlayPanel::Mode::home, false);
    panel.setMode(OverlayPanel::Mode::reading, false);
    const QSizeF least = panel.readingMinimumSize();
    EXPECT_GE(panel.frame().width(), least.width());
    EXPECT_GE(panel.frame().height(), 362);
    // Its top-left corner stays where it was saved.
    EXPECT_EQ(panel.frame().x(), 200);
    EXPECT_EQ(panel.frame().y() + panel.frame().height(), 300 + 362);
    panel.showOnActiveSpace(false, false);
    const auto window = desktop::waitForWindow("Reading", 10);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(desktop::waitUntil([&] {
        const auto g = desktop::windowGeometry(*window);
        return g && g->width >= int(least.width());
    }));
    // The whole bar fits: A- and A+ side by side, the Settings button inside the panel.
    QWidget *smaller = nullptr, *bigger = nullptr, *settings = nullptr;
    for (auto* w : panel.findChildren<QWidget*>()) {
        if (w->objectName() == QLatin1String("smallerText")) smaller = w;
        if (w->objectName() == QLatin1String("largerText")) bigger = w;
        if (w->objectName() == QLatin1String("settings")) settings = w;
    }
    ASSERT_TRUE(smaller && bigger && settings);
    RunLoop::spin(0.3);
    EXPECT_LE(smaller->geometry().right(), bigger->geometry().left());
    EXPECT_LE(settings->mapTo(&panel, settings->rect().bottomRight()).x(), panel.width());
    desktop::screenshot(window).save(shotPath("grown"));
}

TEST(PanelWindowOnDesktop, TheBusyBannerTurnsItsSpinnerWhileShown) {
    ShownPanel shown(false);
    shown.panel.setBusy(QStringLiteral("Preparing the voice"));
    ASSERT_TRUE(desktop::waitUntil([&] { return shown.panel.busyBannerVisible(); }, 5));
    EXPECT_TRUE(shown.panel.busySpinner()->isAnimating());
    EXPECT_TRUE(shown.panel.busySpinner()->isVisible());
    RunLoop::spin(0.3);
    const QImage a = desktop::screenshot(shown.window);
    a.save(shotPath("busy"));
    const QRect spinner(shown.panel.busySpinner()->mapTo(&shown.panel, QPoint(0, 0)),
                        shown.panel.busySpinner()->size());
    // The arc turns: the spinner's pixels change between two looks.
    ASSERT_TRUE(
        desktop::waitUntil([&] { return desktop::screenshot(shown.window).copy(spinner) != a.copy(spinner); }, 10))
        << "the spinner stands still";
    shown.panel.setBusy(std::nullopt);
    EXPECT_FALSE(shown.panel.busyBannerVisible());
    EXPECT_FALSE(shown.panel.busySpinner()->isAnimating());
}

// The view's height is rarely a whole number of lines: at heights that cut
// lines at different places, whatever the view has scrolled to, no glyph is
// drawn across its top or bottom edge (on screen, as the X server has it).
TEST(PanelWindowOnDesktop, AutoScrollShowsOnlyWholeLinesAtBothEdges) {
    QString text;
    for (int i = 1; i <= 60; ++i) text += QStringLiteral("Sentence %1 goes on for a few more words here. ").arg(i);
    for (const int height : {300, 307, 314, 321}) {
        SCOPED_TRACE(height);
        OverlayPanel panel;
        panel.setAppearance("light");
        panel.setContent(text);
        panel.setFrame({100, 150, 760, double(height)});
        panel.showOnActiveSpace(false, false);
        const auto window = desktop::waitForWindow("Reading", 10);
        ASSERT_TRUE(window);
        ASSERT_TRUE(desktop::waitUntil([&] {
            const auto g = desktop::windowGeometry(*window);
            return g && g->height == height;
        }));
        ReadingTextView* view = panel.textView();
        QScrollBar* bar = view->verticalScrollBar();
        const QRect area(view->viewport()->mapTo(&panel, QPoint(0, 0)), view->viewport()->size());
        // Pixels of a row of the view unlike its paper (sampled in the left margin).
        const auto inkIn = [&](const QImage& shot, int y) {
            const QColor paper = shot.pixelColor(area.left() + 2, area.top() + area.height() / 2);
            int ink = 0;
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::max({std::abs(c.red() - paper.red()), std::abs(c.green() - paper.green()),
                              std::abs(c.blue() - paper.blue())}) > 60)
                    ++ink;
            }
            return ink;
        };
        int scrolls = 0;
        for (qsizetype at = 0; at >= 0 && at < text.size() && scrolls < 4; at = text.indexOf(u' ', at + 1)) {
            const int start = int(at == 0 ? 0 : at + 1);
            const int before = bar->value();
            panel.highlight(TextRange{start, 4});
            if (bar->value() == before) continue;
            ++scrolls;
            // Drawn once the view has painted the scrolled text.
            RunLoop::spin(0.3);
            const QImage shot = desktop::screenshot(window);
            ASSERT_FALSE(shot.isNull());
            if (scrolls == 1) shot.save(shotPath(QStringLiteral("whole-lines-%1").arg(height)));
            EXPECT_EQ(inkIn(shot, area.top()), 0) << "a line is cut at the top, scrolled to " << bar->value();
            EXPECT_EQ(inkIn(shot, area.bottom()), 0) << "a line is cut at the bottom, scrolled to " << bar->value();
        }
        EXPECT_GE(scrolls, 2) << "the view never followed the word";
        panel.hide();
        RunLoop::spin(0.2);
    }
}
