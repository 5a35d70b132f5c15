// The reading panel's bar keeps the faces the panel gives its buttons when
// the appearance changes.
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "reading/panel/OverlayPanel.h"
#include "widgets/BarButton.h"
#include "widgets/PaperPalette.h"

namespace {

// Pixels the button draws darker than its pill in the light appearance.
int inkPixels(QWidget* button) {
    QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    button->render(&image);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 120) ++n;
    return n;
}

}  // namespace

TEST(PanelBar, TheFollowGlyphSurvivesAnAppearanceChange) {
    OverlayPanel panel;
    BarButton* follow = panel.followButton();
    ASSERT_FALSE(follow->icon().isNull());
    follow->resize(follow->sizeHint());
    const int before = inkPixels(follow);
    EXPECT_GT(before, 20) << "the glyph is drawn";
    PaperPalette::apply(&panel, false);
    QEvent styleChange(QEvent::StyleChange);
    QCoreApplication::sendEvent(follow, &styleChange);
    EXPECT_FALSE(follow->icon().isNull()) << "a palette or style change cleared the follow-along glyph";
    EXPECT_GT(inkPixels(follow), 20) << "the glyph is still drawn";

    // A symbol face that the set lacks becomes a title, with no icon left.
    follow->setSymbol(QStringLiteral("no.such.symbol"), QStringLiteral("Follow"));
    EXPECT_TRUE(follow->icon().isNull());
    EXPECT_EQ(follow->text(), QStringLiteral("Follow"));
}
