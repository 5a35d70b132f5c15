// The status icon: a badge widens the idle mark without touching it, the
// "!" dot is orange on light and dark panels and wins over the badge, and
// listening and processing ignore both.
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/UpdateIndicatorBlocks.h"
#include "shell/HaloLook.h"
#include "widgets/MenuBarIcon.h"

namespace {

using Map = std::vector<std::vector<int>>;

int orange(const StatusIcon& icon, bool dark) {
    const QImage img = icon.render(4, dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217));
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alphaF() > 0.9 && c.redF() > 0.85 && c.greenF() > 0.35 && c.greenF() < 0.75 && c.blueF() < 0.25) ++n;
        }
    return n;
}

int width(const Map& m) { return m.empty() ? 0 : static_cast<int>(m[0].size()); }

}  // namespace

namespace UpdateIndicatorBlocks {

void badgeAndClipboard() {
    using UnitTests::check;
    const auto plain = menuBarIcon(18, MenuBarState::idle);
    const auto badged = menuBarIcon(18, MenuBarState::idle, true);
    check("badged status icon is still a template", badged.isTemplate);
    check("badged status icon keeps the height, widened for the badge",
          badged.size.height() == plain.size.height() && badged.size.width() > plain.size.width());
    check("listening icon ignores the badge",
          menuBarIcon(18, MenuBarState::listening, true).drawsSameAs(menuBarIcon(18, MenuBarState::listening)));

    const Map p = alphaMap(plain, plain.size.width()), b = alphaMap(badged, badged.size.width());
    int cut = 0;
    for (size_t y = 0; y < p.size() && y < b.size(); ++y)
        for (size_t x = 0; x < p[y].size() && x < b[y].size(); ++x)
            if (p[y][x] > 128 && b[y][x] < p[y][x] - 16) ++cut;
    check("the update badge's knockout leaves the quote pair whole", cut == 0,
          [cut] { return QStringLiteral("%1 pixels cut").arg(cut); });
    const int bw = width(b);
    const int centre = b.size() > 20 && bw > 21 ? b[20][bw - 21] : 255;
    check("the update badge's arrow is cut out of its circle", centre < 64,
          [centre] { return QStringLiteral("alpha %1").arg(centre); });
    int inked = 0;
    for (size_t y = 0; y < 40 && y < b.size(); ++y)
        for (int x = std::max(0, bw - 41); x < bw; ++x)
            if (b[y][x] > 128) ++inked;
    check("the update badge draws a filled circle", inked > 800,
          [inked] { return QStringLiteral("%1 inked").arg(inked); });

    const auto clip = menuBarIcon(18, MenuBarState::idle, false, true);
    const auto clipBadged = menuBarIcon(18, MenuBarState::idle, true, true);
    const int light = orange(clip, false);
    check("the clipboard state draws an orange dot", light > 100,
          [light] { return QStringLiteral("%1 px").arg(light); });
    check("the clipboard dot is orange in a dark menu bar too", orange(clip, true) > 100);
    check("the update badge is not orange", orange(badged, false) == 0);
    check("the clipboard icon is not the update badge", !clip.drawsSameAs(badged) && !clip.isTemplate);
    check("the clipboard icon has the badge's width", clip.size == badged.size);
    check("the \"!\" wins when both apply", clipBadged.drawsSameAs(clip));
    check("listening ignores the clipboard alert",
          menuBarIcon(18, MenuBarState::listening, false, true).drawsSameAs(menuBarIcon(18, MenuBarState::listening)));
}

void processing() {
    using UnitTests::check;
    const Map plain = alphaMap(menuBarIcon(18, MenuBarState::idle), 18);
    const Map listening = alphaMap(menuBarIcon(18, MenuBarState::listening), 18);
    const Map working = alphaMap(menuBarIcon(18, MenuBarState::processing), 18);
    check("the processing icon differs from the plain one", working != plain);
    check("the processing icon differs from the listening one", working != listening);
    int off = 0;
    for (size_t y = 0; y < listening.size() && y < working.size(); ++y)
        for (size_t x = 0; x < listening[y].size() && x < working[y].size(); ++x)
            if (std::abs(working[y][x] - listening[y][x] / 2) > 16) ++off;
    check("the processing icon is the listening tile at half strength, the pair cut out whole", off == 0,
          [off] { return QStringLiteral("%1 pixels off").arg(off); });
    const double w = HaloLook::workingOpacity, quiet = HaloLook::opacity(0);
    check("the working halo is dimmer than quiet listening", w <= quiet - 0.1,
          [=] { return QStringLiteral("working %1, quiet listening %2").arg(w).arg(quiet); });
    check("the processing icon ignores the badge",
          menuBarIcon(18, MenuBarState::processing, true).drawsSameAs(menuBarIcon(18, MenuBarState::processing)));
}

}  // namespace UpdateIndicatorBlocks
