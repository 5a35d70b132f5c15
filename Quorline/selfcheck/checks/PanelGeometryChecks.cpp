/*
 * Checks the reading panel's size and placement arithmetic and the look of its bar buttons, in
 * three groups that can run in any order. The first lays out a text view off screen and measures
 * it, then feeds fixed sizes to the enlarged test. The second passes saved frames and screen lists
 * through one placement function, and the third compares button sizes, fills and states. Many
 * expected values are exact numbers, so a changed margin or ratio shows up here.
 */
#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QScrollBar>
#include <QToolButton>

#include "reading/panel/OverlayPanel.h"
#include "reading/panel/PanelGeometry.h"
#include "reading/panel/ReadingTextView.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "widgets/BarButton.h"
#include "widgets/Symbols.h"

namespace {
// The placement group parses this text back: it drops the first and last character and splits on
// ", ", so the format has to stay "(x, y, w, h)".
QString rectText(const QRectF& r) { return Describe::rect(r.x(), r.y(), r.width(), r.height()); }
QString sizeText(const QSize& s) {
    return "(" + Describe::number(double(s.width())) + ", " + Describe::number(double(s.height())) + ")";
}
}  // namespace

QL_CHECK_GROUP(panelSizeButton) {
    using UnitTests::check;
    const auto isEnlarged = [](const QSizeF& panel, const QSizeF& visible) {
        return PanelGeometry::isEnlarged(panel, visible);
    };
    auto* view = new ReadingTextView();
    OverlayPanel::fitToScrollWidth(view);
    check(
        "the reader's text view tracks its scroll view's width",
        view->lineWrapMode() == QTextEdit::WidgetWidth && view->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff);
    // 400 repeats make 2000 characters, far more than 200 pt of height can show at this width, so
    // the vertical scroller comes into play and narrows the viewport.
    view->resize(600, 200);
    view->setPlainText(QString("word ").repeated(400));
    // Shown off screen, the view lays its text out for its size (the pending
    // resize, then the scroller the long text needs): the width measured is
    // the one the layout used.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    // No event loop runs here, so queued events are delivered by hand; without this the widths
    // below could predate the final layout.
    QCoreApplication::sendPostedEvents();
    const double textWidth = view->document()->documentLayout()->documentSize().width(),
                 content = view->viewport()->width();
    check("the reader's text view is as wide as the scroll view's content", std::abs(textWidth - content) < 1,
          [&] { return "text " + Describe::number(textWidth) + " pt, content " + Describe::number(content) + " pt"; });
    delete view;
    check("a default reader is not enlarged", !isEnlarged({760, 300}, {1440, 875}));
    // 1036.8 x 717.5 is 72% by 82% of the visible area. The trimmed case below is 95% of that on
    // each side (68.4% by 77.9%) and must still count, while on 2560 x 1415 the same size is only
    // about 40% by 51%.
    check("an enlarged reader is enlarged", isEnlarged({1036.8, 717.5}, {1440, 875}));
    check("a slightly trimmed enlarged reader is still enlarged", isEnlarged({984.96, 681.625}, {1440, 875}));
    check("wide but short is not enlarged", !isEnlarged({1036.8, 300}, {1440, 875}));
    check("the same size on a far bigger screen is not enlarged", !isEnlarged({1036.8, 717.5}, {2560, 1415}));
    // The face names the action a click would take, not the present state: a compact panel (false)
    // shows Enlarge.
    const auto compact = PanelGeometry::sizeButtonFace(false), enlarged = PanelGeometry::sizeButtonFace(true);
    check("compact panel offers Enlarge",
          compact.first == "arrow.up.left.and.arrow.down.right" && compact.second == "Enlarge");
    check("enlarged panel offers Shrink",
          enlarged.first == "arrow.down.right.and.arrow.up.left" && enlarged.second == "Shrink");
    for (const auto& face : {compact, enlarged})
        check("size button symbol " + face.first + " exists", Symbols::has(face.first));
}

QL_CHECK_GROUP(readerFramePlacement) {
    using UnitTests::check;
    const QRectF s1(0, 0, 1440, 875), s2(1440, 0, 1920, 1055);
    const QSizeF size(760, 300);
    auto frame = [&](std::optional<QRectF> saved, std::vector<QRectF> screens, QRectF working) {
        return PanelGeometry::readerFrame(saved, size, screens, working);
    };
    // Centre: (1440 - 760) / 2 = 340 and (875 - 300) / 2 = 287.5. On the second display the
    // screen's own origin is added: 1440 + (1920 - 760) / 2 = 2020.
    check("no saved frame: centred on the working screen",
          frame(std::nullopt, {s1}, s1) == QRectF(340, 287.5, 760, 300));
    check("…on the second display when that is the one in use",
          frame(std::nullopt, {s1, s2}, s2) == QRectF(2020, 377.5, 760, 300));
    // The stored text form of a frame, read back.
    const QString stored = rectText({100, 500, 900, 340});
    const QStringList n = stored.mid(1, stored.size() - 2).split(", ");
    const QRectF restored(n[0].toDouble(), n[1].toDouble(), n[2].toDouble(), n[3].toDouble());
    // This frame is 900 x 340, not the default 760 x 300, so the saved size has to survive along
    // with the position.
    check("a frame restored from prefs is used as is", frame(restored, {s1}, s1) == restored);
    check("a frame on the second display stays there",
          frame(QRectF(2000, 200, 760, 300), {s1, s2}, s1) == QRectF(2000, 200, 760, 300));
    // The right edge would be at 1860 and the bottom at 1000, so the origin moves to 1440 - 760 =
    // 680 and 875 - 300 = 575 with the size kept.
    check("half off the edge: pulled back whole",
          frame(QRectF(1100, 700, 760, 300), {s1}, s1) == QRectF(680, 575, 760, 300));
    // x = 2000 lies wholly outside the one remaining screen, so the frame is centred instead of
    // being pulled to the nearest edge.
    check("display unplugged: falls back to the centre",
          frame(QRectF(2000, 200, 760, 300), {s1}, s1) == QRectF(340, 287.5, 760, 300));
    check("bigger than the screen after a resolution change: fits it",
          frame(QRectF(0, 0, 1800, 1000), {s1}, s1) == QRectF(0, 0, 1440, 875));
}

QL_CHECK_GROUP(readerBarButtons) {
    using UnitTests::check;
    // 16 + 2 * 12 = 40 wide; the height is 24 whether the content is 9 or 16 tall.
    check("a bar symbol gets 26's room: 12 pt each side, 24 pt tall",
          BarButton::padded({16, 9}, true) == QSizeF(40, 24));
    check("a bar title gets 26's room: 10 pt each side", BarButton::padded({30, 16}, false) == QSizeF(50, 24));
    bool stronger = true;
    for (bool dark : {false, true})
        stronger = stronger && BarButton::fillAlpha(false, false, dark) < BarButton::fillAlpha(true, false, dark) &&
                   BarButton::fillAlpha(true, false, dark) < BarButton::fillAlpha(true, true, dark);
    check("the pill reads stronger when on, and stronger again pressed, in light and dark", stronger);
    BarButton play;
    play.setBezelStyle(BarButton::Bezel::accessoryBarAction);
    play.setText("Play");
    play.click();
    check("a momentary bar button stays at rest after a click", !play.showsOnFill(),
          [&] { return "state " + QString::number(play.isChecked() ? 1 : 0) + " after one click"; });
    BarButton toggle;
    toggle.setBezelStyle(BarButton::Bezel::accessoryBarAction);
    // Has to come before setChecked, which does nothing on a button that is not checkable.
    toggle.setCheckable(true);
    toggle.setChecked(true);
    check("the follow toggle, on, takes the on fill", toggle.showsOnFill());
    BarButton gear;
    gear.setBezelStyle(BarButton::Bezel::accessoryBarAction);
    gear.setSymbol("gearshape", "Settings");
    // A plain system button with the same image, shown image-only.
    QToolButton plain;
    plain.setIcon(gear.icon());
    plain.setIconSize(gear.iconSize());
    plain.setToolButtonStyle(Qt::ToolButtonIconOnly);
    const QSize a = gear.sizeHint(), b = plain.sizeHint();
    // Where the button draws its own pill it must be flat, 24 pt tall and wider than the plain
    // button; elsewhere it keeps the system border and must match the plain button's size exactly.
    const bool ok = BarButton::drawsOwnPill ? (gear.isFlat() && a.height() == 24 && b.width() < a.width())
                                            : (!gear.isFlat() && a == b);
    check("a bar button draws its own pill below macOS 26, and only there", ok, [&] {
        return QString("bordered ") + (gear.isFlat() ? "false" : "true") + ", " + sizeText(a) + " vs " + sizeText(b);
    });
}
