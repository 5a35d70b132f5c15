// Window capture for the rendering modes: sizes at scale 2 with and without
// the shadow margin, transparent rounded corners, and pockets shown again.
#include <QImage>
#include <gtest/gtest.h>

#include "devtools/Capture.h"
#include "widgets/Paper.h"
#include "widgets/PaperView.h"

// Shows widgets with WA_DontShowOnScreen and checks what the capture code gives back for them.
// Window shots come back as optional PNG bytes, decoded here to compare size and alpha; the pocket
// test instead has a view drawn into an image and then looks at which children are still hidden.
TEST(Capture, WindowShotSizesCornersAndShadow) {
    PaperView window;
    window.setFill(Paper::tile());
    window.resize(400, 300);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();

    const auto plain = Capture::windowShot(&window, false);
    ASSERT_TRUE(plain);
    const QImage flat = QImage::fromData(*plain, "PNG");
    EXPECT_EQ(flat.size(), QSize(800, 600));
    EXPECT_EQ(qAlpha(flat.pixel(1, 1)), 0) << "outside the 10-point corner";
    EXPECT_EQ(qAlpha(flat.pixel(400, 300)), 255);

    const auto shadowed = Capture::windowShot(&window, true);
    ASSERT_TRUE(shadowed);
    const QImage shadow = QImage::fromData(*shadowed, "PNG");
    // The margin is 120 pixels a side: 800 + 240 by 600 + 240. The window therefore spans rows 120
    // to 719, and both samples below lie 30 pixels outside it at the middle column, 520.
    EXPECT_EQ(shadow.size(), QSize(1040, 840));
    // The shadow falls downwards: darker below the window than above it.
    const int below = qAlpha(shadow.pixel(520, 120 + 600 + 30));
    const int above = qAlpha(shadow.pixel(520, 120 - 30));
    EXPECT_GT(below, above);
    EXPECT_GT(below, 0);

    window.setProperty("cornerRadius", 0.0);
    const QImage square = QImage::fromData(*Capture::windowShot(&window, false), "PNG");
    EXPECT_EQ(qAlpha(square.pixel(1, 1)), 255) << "a window's own radius wins";

    PaperView inner(&window);
    // A child widget is not a window, so the result is empty.
    EXPECT_FALSE(Capture::windowShot(&inner, false));
}

namespace {
class FakeScrollPocket : public QWidget {
    Q_OBJECT
};
}  // namespace

TEST(Capture, PocketsAreHiddenForTheCaptureAndOnlyTheVisibleOnesComeBack) {
    QWidget view;
    view.resize(50, 50);
    auto* shown = new FakeScrollPocket;
    shown->setParent(&view);
    auto* alreadyHidden = new FakeScrollPocket;
    alreadyHidden->setParent(&view);
    // An explicit hide() survives the parent's show(), so the two children differ before the
    // capture.
    alreadyHidden->hide();
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    Capture::cacheDisplayWithoutPockets(&view, image);
    EXPECT_FALSE(shown->isHidden());
    EXPECT_TRUE(alreadyHidden->isHidden());
}

#include "capture_test.moc"
