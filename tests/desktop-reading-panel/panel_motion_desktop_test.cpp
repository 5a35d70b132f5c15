// The panel's frame changes on a real desktop: a mode change of a shown
// panel and the size button move the window through frames between the old
// and the new one (seen by the X server), end exactly on the new frame and
// report it once; with Reduce Motion, and while hidden, the frame changes at
// once.
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include "desktop/Desktop.h"
#include "platform/queues/RunLoop.h"
#include "platform/x11/FloatingWindow.h"
#include "reading/panel/OverlayPanel.h"
#include "reading/panel/PanelGeometry.h"

namespace {

// The widths the X server gave the window while `change` moved it, sampled
// until the panel's move has ended (at most 5 s).
std::vector<int> widthsDuring(OverlayPanel& panel, desktop::WindowId window, const std::function<void()>& change) {
    std::vector<int> widths;
    change();
    const auto record = [&] {
        if (const auto g = desktop::windowGeometry(window); g && (widths.empty() || widths.back() != g->width))
            widths.push_back(g->width);
    };
    desktop::waitUntil(
        [&] {
            record();
            return !panel.isAnimatingFrame();
        },
        5);
    RunLoop::spin(0.1);
    record();
    return widths;
}

bool anyStrictlyBetween(const std::vector<int>& widths, int a, int b) {
    const int low = std::min(a, b) + 2, high = std::max(a, b) - 2;
    for (int w : widths)
        if (w > low && w < high) return true;
    return false;
}

QString printed(const std::vector<int>& widths) {
    QStringList parts;
    for (int w : widths) parts << QString::number(w);
    return parts.join(", ");
}

TEST(PanelMotionOnDesktop, ModeChangesAndTheSizeButtonMoveThroughIntermediateFrames) {
    OverlayPanel panel;
    panel.reduceMotionOverride = false;
    int reported = 0;
    QRectF lastReported;
    panel.onFrameChange = [&](const QRectF& f) {
        ++reported;
        lastReported = f;
    };
    panel.setMode(OverlayPanel::Mode::home, false);
    panel.sizeHomeToFit();
    panel.showOnActiveSpace(false, false);
    const auto window = desktop::waitForWindow("Quorline", 10);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(desktop::waitUntil([&] {
        const auto g = desktop::windowGeometry(*window);
        return g && g->width == int(PanelGeometry::kHomeWidth);
    }));
    reported = 0;

    // Home card to reader: 360 wide to 760 wide, through frames between.
    const std::vector<int> toReading =
        widthsDuring(panel, *window, [&] { panel.setMode(OverlayPanel::Mode::reading, true); });
    ASSERT_FALSE(toReading.empty());
    EXPECT_TRUE(anyStrictlyBetween(toReading, int(PanelGeometry::kHomeWidth), int(PanelGeometry::kReaderWidth)))
        << "widths seen: " << printed(toReading).toStdString();
    EXPECT_EQ(toReading.back(), int(PanelGeometry::kReaderWidth));
    EXPECT_EQ(reported, 0) << "a mode change is not a frame the user chose";

    // The size button: to 0.72 of the screen's width, through frames between,
    // and reported once, at the end.
    const QRect available = panel.screen()->availableGeometry();
    const int enlarged = int(std::lround(PanelGeometry::kEnlargedWidth * available.width()));
    const std::vector<int> growing = widthsDuring(panel, *window, [&] { panel.toggleSize(); });
    EXPECT_TRUE(anyStrictlyBetween(growing, int(PanelGeometry::kReaderWidth), enlarged))
        << "widths seen: " << printed(growing).toStdString();
    EXPECT_NEAR(growing.back(), enlarged, 1);
    RunLoop::spin(0.3);  // late echoes of the steps from the window system
    EXPECT_EQ(reported, 1);
    EXPECT_NEAR(lastReported.width(), enlarged, 1);
    EXPECT_TRUE(PanelGeometry::isEnlarged(lastReported.size(), QSizeF(available.size())));

    // With Reduce Motion the way back is a single step.
    panel.reduceMotionOverride = true;
    reported = 0;
    panel.toggleSize();
    EXPECT_FALSE(panel.isAnimatingFrame());
    EXPECT_EQ(int(panel.frame().width()), int(PanelGeometry::kReaderWidth));
    EXPECT_EQ(reported, 1);
    ASSERT_TRUE(desktop::waitUntil([&] {
        const auto g = desktop::windowGeometry(*window);
        return g && g->width == int(PanelGeometry::kReaderWidth);
    }));

    // A hidden panel changes mode at once, whatever it is asked.
    panel.hide();
    panel.reduceMotionOverride = false;
    panel.setMode(OverlayPanel::Mode::home, true);
    EXPECT_FALSE(panel.isAnimatingFrame());
    EXPECT_EQ(int(panel.frame().width()), int(PanelGeometry::kHomeWidth));
}

}  // namespace
