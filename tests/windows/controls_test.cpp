// The paper controls: borders, the yielding label's wrapping, tiles, quiet
// buttons, and the floating windows' geometry flip.
#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <gtest/gtest.h>

#include "platform/desktop/Appearance.h"
#include "platform/x11/FloatingWindow.h"
#include "widgets/ActionTile.h"
#include "widgets/Paper.h"
#include "widgets/PaperLabel.h"
#include "widgets/PaperView.h"
#include "widgets/QuietIconButton.h"
#include "widgets/SettingsSwitch.h"
#include "widgets/SymbolView.h"
#include "widgets/Symbols.h"
#include "widgets/YieldingLabel.h"

namespace {
// Builds the paper widgets directly, drives them by resizing, clicking or sending events, and
// reads the result from their accessors or from pixels. This helper paints a widget onto a
// transparent image, so a border can be checked by colour at a given column. Appearance is
// process-wide state: the border test forces light before painting and lifts that at its end. The
// wrapping tests depend on the widget being shown before its layout is read.
QImage rendered(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    w.render(&image);
    return image;
}
}  // namespace

TEST(PaperView, BorderFollowsTheEdgeColourNotJustItsWidth) {
    // The expected tile white is the light value; without this the desktop's own preference could
    // change it.
    Appearance::setApplicationAppearance(false);
    PaperView view;
    view.resize(40, 40);
    view.setFill(Paper::tile());
    view.setEdge(Paper::ink());
    view.setEdgeWidth(3);
    EXPECT_EQ(view.borderWidth(), 3);
    QImage image = rendered(view);
    // Three pixels of ink from the left edge, then the tile's white.
    EXPECT_EQ(image.pixelColor(1, 20), QColor(0x14, 0x16, 0x0A));
    // A width of 3 covers columns 0 to 2, so this is the last inked one. The tile is sampled at
    // column 4, one column clear of the edge.
    EXPECT_EQ(image.pixelColor(2, 20), QColor(0x14, 0x16, 0x0A));
    EXPECT_EQ(image.pixelColor(4, 20), QColor(Qt::white));
    // Removing the colour takes the drawn border to 0 but keeps the width asked for, so 3 is still
    // there when a colour is set again.
    view.setEdge(std::nullopt);
    EXPECT_EQ(view.borderWidth(), 0);
    EXPECT_EQ(view.edgeWidth(), 3);
    EXPECT_EQ(rendered(view).pixelColor(1, 20), QColor(Qt::white));
    Appearance::setApplicationAppearance(std::nullopt);
}

TEST(YieldingLabel, WrapsOnlyPastHalfAPointAndRestoresTheCallersSettings) {
    YieldingLabel label(QStringLiteral("Hold Right Option and speak into any text field"));
    label.setMaximumLines(1);
    label.setLineBreak(Qt::ElideMiddle);
    label.show();                                   // a shown widget gets its resize (and layout pass) at once
    // The size hint is one point wider than this width, and the label must still count as fitting
    // without that spare point.
    const int full = label.sizeHint().width() - 1;  // the one-line width

    label.resize(full, 20);  // fits exactly
    EXPECT_FALSE(label.isWrapped());
    label.resize(full - 1, 20);  // a whole point too narrow: wraps
    EXPECT_TRUE(label.isWrapped());
    // While wrapped, the label raises its own limit from the caller's 1 to 2. The caller's value
    // has to be remembered, as the widening further down expects it back.
    EXPECT_EQ(label.maximumLines(), 2);
    EXPECT_LE(label.lineCount(), 2);
    EXPECT_EQ(label.wrappedWidth(), full - 1);

    // A layout pass that changes nothing must not invalidate again, or layout and invalidation
    // could keep setting each other off.
    const int before = label.invalidations();
    label.relayout();  // same width again: nothing changes
    EXPECT_EQ(label.invalidations(), before);

    label.resize(full / 3, 20);  // much narrower: still two lines at most, the last cut
    EXPECT_EQ(label.lineCount(), 2);

    label.resize(full + 40, 20);
    EXPECT_FALSE(label.isWrapped());
    // Both settings made before the first wrap return, not the values used while wrapped.
    EXPECT_EQ(label.maximumLines(), 1);
    EXPECT_EQ(label.lineBreak(), Qt::ElideMiddle);
    // Keeps asking for its whole one-line width while wrapped or not.
    EXPECT_EQ(label.sizeHint().width() - 1, full);
}

TEST(ActionTile, ANoteReplacesTheKeyCapAndDimsTheTile) {
    ActionTile withKey(QStringLiteral("mic"), QStringLiteral("Dictate"), QStringLiteral("Right ⌥"), std::nullopt);
    EXPECT_EQ(withKey.alphaValue(), 1.0);
    ASSERT_NE(withKey.keyLabel(), nullptr);
    EXPECT_EQ(withKey.keyLabel()->text(), QStringLiteral("Right ⌥"));
    EXPECT_EQ(withKey.noteLabel(), nullptr);
    EXPECT_TRUE(withKey.icon()->hasImage());

    // The note is an empty string but present, which differs from std::nullopt: it still dims the
    // tile and takes the place of the key cap, although a key text is passed too.
    ActionTile withNote(QStringLiteral("no.such.symbol"), QStringLiteral("Read aloud"), QStringLiteral("⌥ Esc"),
                        QString());
    EXPECT_EQ(withNote.alphaValue(), 0.5);
    EXPECT_EQ(withNote.keyCap(), nullptr);
    ASSERT_NE(withNote.noteLabel(), nullptr);
    EXPECT_EQ(withNote.noteLabel()->text(), QString());
    EXPECT_FALSE(withNote.icon()->hasImage()) << "an unknown symbol leaves the icon empty";
    EXPECT_EQ(withNote.titleLabel()->text(), QStringLiteral("Read aloud"));
}

// A key wider than a narrow tile wraps to two lines, and its cap and the tile
// are laid out tall enough for both: no line is cut.
TEST(ActionTile, AKeyWiderThanTheTileWrapsInsideACapThatHoldsIt) {
    ActionTile tile(QStringLiteral("speaker.wave.2"), QStringLiteral("Read aloud"),
                    QStringLiteral("Double-tap Right Alt"), std::nullopt);
    YieldingLabel* key = tile.keyLabel();
    // Two thirds of the one-line width is too narrow for one line but leaves room for two: a hint
    // of 150 gives 100.
    const int width = key->sizeHint().width() * 2 / 3;
    ASSERT_TRUE(tile.hasHeightForWidth()) << "the tile cannot say how tall a wrapped key makes it";
    // The height comes from the tile itself, so the checks below test its own answer for a wrapped
    // key.
    tile.resize(width, tile.heightForWidth(width));
    tile.show();
    // Layout requests are posted events; they must be handled before geometry is read.
    QApplication::processEvents();
    ASSERT_TRUE(key->isWrapped());
    EXPECT_EQ(key->lineCount(), 2);
    EXPECT_GE(key->height(), 2 * key->fontMetrics().lineSpacing());
    // geometry() is in the parent's coordinates and rect() in the widget's own, so each check
    // compares a child with the widget directly around it.
    EXPECT_TRUE(tile.keyCap()->rect().contains(key->geometry()));
    EXPECT_TRUE(tile.rect().contains(tile.keyCap()->geometry()));
}

TEST(QuietIconButton, BrightensUnderThePointerAndKeepsItsActionWithoutAGlyph) {
    int clicks = 0;
    QuietIconButton unknown(QStringLiteral("no.such.symbol"), QStringLiteral("Settings…"), [&] { ++clicks; });
    EXPECT_FALSE(unknown.hasImage());
    EXPECT_EQ(unknown.toolTip(), QStringLiteral("Settings…"));
    // A missing glyph must leave the button working, so the handler still runs once.
    unknown.click();
    EXPECT_EQ(clicks, 1);

    QuietIconButton gear(QStringLiteral("gearshape"), QStringLiteral("Settings…"), {});
    EXPECT_TRUE(gear.hasImage());
    // The addresses are compared, so the tint has to be the shared palette colour itself and not
    // an equal copy.
    EXPECT_EQ(&gear.tint(), &Paper::dim());
    // The event is sent straight to the button, which keeps the test independent of the real
    // pointer.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&gear, &enter);
    EXPECT_EQ(&gear.tint(), &Paper::head());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&gear, &leave);
    EXPECT_EQ(&gear.tint(), &Paper::dim());
}

TEST(SettingsSwitch, CarriesItsTitleForTheRowAndToggles) {
    SettingsSwitch s(QStringLiteral("Launch at login"));
    EXPECT_EQ(s.title(), QStringLiteral("Launch at login"));
    EXPECT_EQ(s.accessibleName(), QStringLiteral("Launch at login"));
    EXPECT_FALSE(s.isChecked());
    s.click();
    EXPECT_TRUE(s.isChecked());
}

TEST(Symbols, EveryNamedGlyphDrawsSomething) {
    // With an empty list the loop would check nothing and still pass.
    ASSERT_FALSE(Symbols::names().isEmpty());
    for (const QString& name : Symbols::names()) {
        const QImage image = Symbols::image(name, 16, Symbols::Weight::regular, Qt::black, 2).toImage();
        // Counts pixels more than half opaque, so faint antialiased edges do not pass for a drawn
        // glyph. In an image of 32 by 32 the count must lie between 11 and 920.
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(inked, 10) << name.toStdString();
        // A glyph, not a flooded square.
        EXPECT_LT(inked, image.width() * image.height() * 9 / 10) << name.toStdString();
    }
    EXPECT_TRUE(Symbols::image(QStringLiteral("no.such.symbol"), 16, Symbols::Weight::regular, Qt::black).isNull());
}

TEST(FloatingWindow, BottomLeftFramesFlipAgainstTheScreenHeight) {
    // In bottomLeft, y is the lower edge measured up from the screen's bottom; in topLeft it is
    // the upper edge measured down from the top.
    struct Case {
        QRectF bottomLeft;
        double screen;
        QRectF topLeft;
    };
    // The flip is y' = screen - y - height, with x and size unchanged. The first case gives 800 -
    // 50 - 200 = 550, the last 800 + 10 - 30 = 780.
    const std::vector<Case> cases = {
        {{100, 50, 300, 200}, 800, {100, 550, 300, 200}},  // near the bottom
        {{0, 600, 300, 200}, 800, {0, 0, 300, 200}},       // touching the top
        {{-20, -10, 40, 30}, 800, {-20, 780, 40, 30}},     // partly below the screen
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatingWindow::fromBottomLeft(c.bottomLeft, c.screen), c.topLeft);
        // The same formula undoes itself, so each pair is checked in both directions.
        EXPECT_EQ(FloatingWindow::toBottomLeft(c.topLeft, c.screen), c.bottomLeft);
    }
    // The panel is never shown; flags and attributes can be read without a native window.
    QWidget panel;
    FloatingWindow::apply(&panel);
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
}
