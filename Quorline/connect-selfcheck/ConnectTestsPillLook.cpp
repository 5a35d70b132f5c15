// The pill's colours are the palette's own, its controls are tinted from
// them, every control stands out from its background in light and dark, and
// the drawn pill shows the tile colour with the accent play plate.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>

#include "connect-selfcheck/ConnectTestsPillRig.h"
#include "connect-sessions/pill/ConnectPillButton.h"
#include "connect-sessions/pill/ConnectPillLook.h"
#include "connect-sessions/pill/ConnectPillView.h"
#include "connect-sessions/pill/ConnectPillWindow.h"
#include "platform/desktop/Appearance.h"
#include "widgets/Paper.h"

namespace ConnectTestsPill {
namespace {

// Turns one sRGB component from 0 to 1 into linear light, with the straight segment near black.
// For example 0.5 becomes about 0.214.
double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// The weights add up to 1, so white gives 1 and black 0. Alpha is ignored, so translucent colours
// must go through over() first.
double luminance(const RGBAColor& c) { return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b); }

// Plain source-over blending that treats the bottom colour as opaque and returns an opaque result.
// White at alpha 0.5 over black gives 0.5 in each component.
RGBAColor over(const RGBAColor& top, const RGBAColor& bottom) {
    const double a = top.a;
    return {a * top.r + (1 - a) * bottom.r, a * top.g + (1 - a) * bottom.g, a * top.b + (1 - a) * bottom.b, 1};
}

// The order of the arguments does not matter, since the lighter colour always goes on top of the
// fraction. The result runs from 1 for equal colours to 21 for black on white, which is 1.05 /
// 0.05.
double contrast(const RGBAColor& x, const RGBAColor& y) {
    const double l1 = luminance(x), l2 = luminance(y);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

QString describe(const std::optional<RGBAColor>& c) {
    if (!c) return QStringLiteral("-");
    return QString::asprintf("sRGB %.3f %.3f %.3f %.3f", c->r, c->g, c->b, c->a);
}

// The colour as a 1 x 1 bitmap holds it.
RGBAColor drawn(const RGBAColor& c) {
    QImage image(1, 1, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory, and a translucent colour would blend with it.
    image.fill(Qt::transparent);
    // Painting the colour gives it the same 8-bit rounding as a drawn image, so a palette value is
    // compared with pixels on equal terms.
    QPainter(&image).fillRect(0, 0, 1, 1, QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a)));
    const QColor back = image.pixelColor(0, 0);
    return {back.redF(), back.greenF(), back.blueF(), back.alphaF()};
}

std::optional<RGBAColor> pixel(const QImage& image, double column, double row) {
    const int x = int(column), y = int(row);
    // A point outside the image gives no colour, which near() counts as a mismatch and describe()
    // prints as a dash.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return std::nullopt;
    const QColor c = image.pixelColor(x, y);
    return RGBAColor{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

// Each component may differ by a little under 0.03, about 7 steps of 255. Alpha is not compared.
bool near(const std::optional<RGBAColor>& a, const RGBAColor& b) {
    return a && std::abs(a->r - b.r) < 0.03 && std::abs(a->g - b.g) < 0.03 && std::abs(a->b - b.b) < 0.03;
}

void contrastChecks(bool dark) {
    namespace L = ConnectPillLook;
    const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
    const RGBAColor f = L::fill().resolved(dark);
    // The play button's plate lies on the tile, so its visible colour is the blend of the two. The
    // play glyph is then measured against this plate and not against the tile.
    const RGBAColor plate = over(L::playFill().resolved(dark), f);
    std::map<QString, double> ratio;
    // Palette colours may be translucent, so each is blended onto the tile before its contrast
    // with the tile is taken.
    auto onFill = [&](const DynamicColor& c) { return contrast(over(c.resolved(dark), f), f); };
    ratio["text"] = onFill(L::text());
    ratio["glyph"] = onFill(L::glyph());
    ratio["stop"] = onFill(L::stop());
    ratio["play glyph"] = contrast(over(L::playGlyph().resolved(dark), plate), plate);
    ratio["progress"] = onFill(L::progress());
    // The plate counts as visible if either its fill or its edge stands out. A fill at 1.5 with an
    // edge at 3.2 scores 3.2 and passes.
    ratio["plate"] = std::max(contrast(plate, f), onFill(L::playEdge()));
    QStringList parts;
    for (const auto& [key, value] : ratio) parts << key + QString::asprintf(" %.1f", value);
    const QString summary = parts.join(", ");
    const auto detail = [summary] { return summary; };
    // Text needs the stricter 4.5 floor, while glyphs and shapes need 3. The detail lists every
    // ratio, whichever check fails.
    check("connect pill: look: " + look + ": speed and voice text ≥ 4.5:1", ratio["text"] >= 4.5, detail);
    check("connect pill: look: " + look + ": glyphs (previous, next, ×, play) ≥ 3:1",
          ratio["glyph"] >= 3 && ratio["stop"] >= 3 && ratio["play glyph"] >= 3, detail);
    check("connect pill: look: " + look + ": play plate and progress ≥ 3:1",
          ratio["plate"] >= 3 && ratio["progress"] >= 3, detail);
}

void snapshotCheck(bool dark) {
    const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
    const ConnectPillModel m{SessionPhase::playing, 1.0,          1,           3, 0.5, QStringLiteral("Alpha"),
                             std::nullopt,          std::nullopt, std::nullopt};
    const auto data = ConnectPillPanel::snapshot(m, dark);
    QImage image;
    // Without a decoded image there is nothing to sample, so the test fails once here and stops.
    if (!data || !image.loadFromData(*data, "PNG")) {
        check(QStringLiteral("connect pill: look: snapshot renders"), false);
        return;
    }
    // The snapshot is only pixels, so a second panel with the same model and appearance is laid
    // out to learn where the play button lies. Both must get the same input, or the sample points
    // would miss.
    ConnectPillPanel panel;
    Appearance::setWindowAppearance(&panel, dark);
    panel.pillView->apply(m);
    // Sized after the model is applied, because the contents can change the size.
    panel.pillView->adjustSize();
    panel.resize(panel.pillView->size());
    const QRect play = panel.pillView->playButton->geometry();
    const double h = panel.pillView->height();
    const RGBAColor tile = drawn(ConnectPillLook::fill().resolved(dark));
    const RGBAColor acid = drawn(ConnectPillLook::playFill().resolved(dark));
    // A point of the view with y counted from its bottom; the snapshot is at
    // scale 2 with a margin of 28 points, its rows from the top.
    auto at = [&](double x, double y) { return pixel(image, (x + 28) * 2, (h + 28 - y) * 2); };
    // Qt measures y from the top but at() wants it from the bottom. With a height of 36 and a
    // button at top 6, 24 high, the centre is 36 - 18 = 18, which at() turns into row (36 + 28 -
    // 18) * 2 = 92.
    const double playCentreY = h - (play.top() + play.height() / 2.0);
    // Three points left of the play button and 12 above the middle, to hit bare tile. In a pill 36
    // high that is 6 points below its top edge.
    const auto onFill = at(play.left() - 3, h * 0.5 + 12);
    // Nine points left of the button's centre, so that the plate is sampled and not the glyph in
    // the middle.
    const auto onPlate = at(play.left() + play.width() / 2.0 - 9, playCentreY);
    check("connect pill: look: " + look + ": the drawn pill is the tile, play the acid",
          near(onFill, tile) && near(onPlate, acid), [&] {
              return "tile " + describe(onFill) + " vs " + describe(tile) + "; acid " + describe(onPlate) + " vs " +
                     describe(acid);
          });
}

}  // namespace

void look() {
    namespace L = ConnectPillLook;
    // These checks compare addresses, not values. The pill must hand out the palette's own
    // objects, so a copy with equal numbers fails.
    check("connect pill: look: fill and edge are the home card's tile (Paper)",
          &L::fill() == &Paper::tile() && &L::edge() == &Paper::tileEdge());
    check("connect pill: look: play/pause is the accent button (Paper.acid, acidEdge, ink glyph)",
          &L::playFill() == &Paper::acid() && &L::playEdge() == &Paper::acidEdge() && &L::playGlyph() == &Paper::ink());
    check("connect pill: look: progress, controls and divider are the card's ink, dim and line",
          &L::progress() == &Paper::head() && &L::glyph() == &Paper::head() && &L::text() == &Paper::head() &&
              &L::stop() == &Paper::dim() && &L::separator() == &Paper::line() && &L::hover() == &Paper::line());
    {
        ConnectPillView view;
        // The tints are compared by address as well, so each button has to keep a reference to the
        // pill's colour and not a copy.
        check("connect pill: look: the controls are tinted from it",
              &view.previousButton->tint() == &L::glyph() && &view.nextButton->tint() == &L::glyph() &&
                  &view.speedButton->tint() == &L::text() && &view.voiceButton->tint() == &L::text() &&
                  &view.playButton->tint() == &L::playGlyph() && &view.stopButton->tint() == &L::stop() &&
                  view.playButton->prominent);
    }
    for (bool dark : {false, true}) contrastChecks(dark);
    for (bool dark : {false, true}) snapshotCheck(dark);
}

}  // namespace ConnectTestsPill
