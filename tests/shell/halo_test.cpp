// The listening halo's states, its working indicator, its chip placement and
// its waveform, driven through the seams the renderer and checks use.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "core/Log.h"
#include "platform/queues/RunLoop.h"
#include "shell/HaloWindow.h"

namespace {

struct Halo : testing::Test {
    HaloWindow halo;
    void SetUp() override {
        // These two settings keep the machine out of the results: no test has to wait for a fade,
        // and the desktop's own reduced-motion setting does not count.
        halo.fadesWithoutAnimation = true;
        halo.reduceMotionOverride = false;
        halo.prepareForTesting(1512);
    }
};

}  // namespace

TEST(HaloWave, StartsAndEndsAtTheEdgesAndLeavesHeadroomAtEveryLevel) {
    // 5.0 and -1.0 lie outside the range from 0 to 1; the wave has to stay within its bounds for
    // them too.
    for (double level : {0.0, 0.3, 1.0, 5.0, -1.0}) {
        const auto pts = HaloWindow::wavePoints(800, level, 1.2);
        ASSERT_EQ(pts.size(), 97u);
        EXPECT_NEAR(pts.front().y(), 0, 1e-9);
        EXPECT_NEAR(pts.back().y(), 0, 1e-9);
        double top = 0;
        for (const auto& p : pts) top = std::max(top, p.y());
        // The headroom is 16 %: the highest point could grow by that much and still stay below the
        // window's height.
        EXPECT_LT(top * 1.16, HaloWindow::height) << level;
    }
    const auto quiet = HaloWindow::wavePoints(800, 0, 0), loud = HaloWindow::wavePoints(800, 1, 0);
    // Index 48 is the middle of the 97 points, with 48 on either side.
    EXPECT_GT(loud[48].y(), quiet[48].y());
    // Only the third argument differs, so the wave changes with it even at level 0.
    EXPECT_NE(HaloWindow::wavePoints(800, 0, 0)[30].y(), HaloWindow::wavePoints(800, 0, 1)[30].y());
}

TEST(HaloChip, SitsClearOfABottomDock) {
    // y runs downwards, so a bottom dock is as high as the gap below the available area: 982 - 912
    // = 70, and 10 more gives 80; 982 - 942 = 40 gives 50. Without a gap the chip sits at 28.
    const QRectF screen(0, 0, 1512, 982);
    EXPECT_EQ(HaloWindow::chipBottom(screen, QRectF(0, 25, 1512, 957)), 28);  // a panel at the top only
    EXPECT_EQ(HaloWindow::chipBottom(screen, QRectF(0, 0, 1512, 912)), 80);   // 70-point dock
    EXPECT_EQ(HaloWindow::chipBottom(screen, QRectF(0, 0, 1512, 942)), 50);   // 40-point dock
    EXPECT_EQ(HaloWindow::chipBottom(screen, QRectF(60, 0, 1452, 982)), 28);  // a dock at the side
}

TEST_F(Halo, EachWorkingStyleShowsOnlyItsOwnIndicatorAndARepeatDoesNotRestartIt) {
    for (HaloWorkingStyle style : {HaloWorkingStyle::spinner, HaloWorkingStyle::sweep}) {
        halo.workingStyle = style;
        // Both passes share one halo, so the second starts from the steady state that ends the
        // first.
        halo.setAmplitude(0.5f);
        EXPECT_TRUE(halo.isWaveAnimating());
        EXPECT_FALSE(halo.isChipShown() || halo.isBandShown());
        halo.setWorking();
        EXPECT_FALSE(halo.isWaveAnimating());
        EXPECT_EQ(halo.isChipShown(), style == HaloWorkingStyle::spinner);
        EXPECT_EQ(halo.isBandShown(), style == HaloWorkingStyle::sweep);
        // A restarted indicator would look the same to the queries above, so the starts are
        // counted.
        const int starts = halo.indicatorStarts();
        halo.setWorking();
        EXPECT_EQ(halo.indicatorStarts(), starts);
        if (style == HaloWorkingStyle::sweep) {
            ASSERT_TRUE(halo.sweepAnimation());
            EXPECT_TRUE(halo.sweepAnimation()->autoreverses);
            EXPECT_DOUBLE_EQ(halo.sweepAnimation()->duration, 1.2);
        } else {
            ASSERT_TRUE(halo.spinAnimation());
        }
        halo.setSteady(0.6);
        EXPECT_FALSE(halo.isWorkingIndicatorOn() || halo.isChipShown() || halo.isBandShown());
        // For 0.6 this is 0.42 + 0.348 = 0.768.
        EXPECT_NEAR(halo.layers().glowOpacity, 0.42 + 0.58 * 0.6, 1e-9);
    }
}

TEST_F(Halo, ReducedMotionShowsAStillIndicatorAndAStillWave) {
    halo.reduceMotionOverride = true;
    halo.setAmplitude(0.9f);
    EXPECT_FALSE(halo.isWaveAnimating());
    // Kept as a copy: the wave must have the same shape at 0.9 and at 0.1.
    const QPainterPath first = halo.layers().wave;
    halo.setAmplitude(0.1f);
    EXPECT_EQ(halo.layers().wave, first);
    halo.workingStyle = HaloWorkingStyle::sweep;
    halo.setWorking();
    EXPECT_TRUE(halo.isBandShown());
    // The band is shown, but without an animation behind it.
    EXPECT_FALSE(halo.sweepAnimation());
    EXPECT_NEAR(halo.layers().bandOpacity, 0.44, 1e-6);
}

TEST_F(Halo, OffTakesTheHaloDownAndHideClearsWorkingAtOnce) {
    halo.workingStyle = HaloWorkingStyle::off;
    halo.setAmplitude(0.4f);
    halo.setWorking();
    EXPECT_FALSE(halo.isHalo());
    EXPECT_FALSE(halo.isChipShown() || halo.isBandShown());

    // The off style took the halo down, so it is set up again before the spinner can be tested.
    halo.prepareForTesting(1512);
    halo.workingStyle = HaloWorkingStyle::spinner;
    halo.setWorking();
    ASSERT_TRUE(halo.isChipShown());
    halo.hide();
    // The working state and the opacity change within hide() itself. The chip may go a little
    // later, so only the chip is waited for.
    EXPECT_FALSE(halo.isWorkingIndicatorOn());
    EXPECT_EQ(halo.alpha(), 0);
    EXPECT_TRUE(RunLoop::spinUntil([&] { return !halo.isChipShown(); }, 5));
    // Nothing drives a hidden halo.
    halo.setAmplitude(1.0f);
    halo.setWorking();
    EXPECT_FALSE(halo.isHalo() || halo.isWaveAnimating() || halo.isChipShown());
}

TEST_F(Halo, TheRendererDrawsEachStateAndKeepsTheLiveOne) {
    const QImage quiet = halo.render(600, HaloWindow::opacity(0), Qt::white, std::nullopt, 0.5, 0.0);
    const QImage spinner =
        halo.render(600, HaloWindow::workingOpacity, Qt::white, HaloWorkingStyle::spinner, 0.1, std::nullopt);
    const QImage plain = halo.render(600, HaloWindow::workingOpacity, Qt::white, std::nullopt, 0.5, std::nullopt);
    // Two pixels to the point: a width of 600 gives 1200, and 220 pixels are 110 points.
    ASSERT_EQ(quiet.size(), QSize(1200, 220));
    // The wave tints the bottom middle; the chip darkens the centre above it.
    EXPECT_NE(quiet.pixelColor(600, 200), QColor(Qt::white));
    EXPECT_EQ(quiet.pixelColor(600, 2), QColor(Qt::white));
    // From the bottom edge, 28 points is where the chip starts without a dock, and 13 more lead
    // into it: 41 points or 82 pixels, so row 138.
    const QPoint chip(600, 220 - 2 * (28 + 13));
    // Both images use the same opacity, so the difference in lightness comes from the chip and not
    // from the wave.
    EXPECT_LT(spinner.pixelColor(chip).lightness(), plain.pixelColor(chip).lightness() - 50);
    // The spinner was drawn for the image only; the live halo did not take it on.
    EXPECT_FALSE(halo.isChipShown());
}
