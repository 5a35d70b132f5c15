// The paper palette in both appearances, and what the appearance resolver
// decides from forced, window and desktop preferences.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "platform/desktop/Appearance.h"
#include "platform/queues/NotificationCenter.h"
#include "widgets/Paper.h"
#include "widgets/PaperPalette.h"
#include "widgets/PaperView.h"

namespace {

// Checks palette colours against a table of light and dark values, then how the appearance is
// resolved and how it reaches a painted view. Tests replace the desktop preference with a function
// of their own and call refresh() to have it asked again. A value forced on a window wins over one
// forced on the application, which wins over the desktop; with no preference the palette's
// lightness decides. These settings are shared by the process, so the fixture puts them back after
// each test that uses it.
struct PaletteCase {
    const char* name;
    // A pointer to the accessor, not a colour, so that the test can call it twice and compare the
    // addresses returned.
    const DynamicColor& (*color)();
    RGBAColor light;
    RGBAColor dark;
};

RGBAColor hex(uint32_t v, double a = 1) { return Paper::rgb(v, a); }

// Restores the resolver after each test: no forced appearance, the desktop
// source back to its default.
class AppearanceGuard : public ::testing::Test {
protected:
    // desktopPreference() returns a reference to the stored function, so it can be saved here and
    // assigned later.
    void SetUp() override { saved_ = Appearance::desktopPreference(); }
    void TearDown() override {
        // The source goes back first: a test's lambda may refer to a local that no longer exists
        // once the test body has ended. The refresh comes last, so it resolves from the restored
        // source with nothing forced.
        Appearance::desktopPreference() = saved_;
        Appearance::setApplicationAppearance(std::nullopt);
        Appearance::refresh();
    }
    // The function answers true for dark, false for light and std::nullopt for no preference.
    std::function<std::optional<bool>()> saved_;
};

}  // namespace

TEST(Paper, EveryColourResolvesToItsTableValueInBothAppearances) {
    // clear has alpha 0, which is how acidEdge vanishes in dark while it is ink in light.
    const RGBAColor acid = hex(0xD6F344), ink = hex(0x14160A), clear{0, 0, 0, 0};
    const std::vector<PaletteCase> cases = {
        {"acid", &Paper::acid, acid, acid},
        {"ink", &Paper::ink, ink, ink},
        {"red", &Paper::red, hex(0xFF5348), hex(0xFF5348)},
        {"background", &Paper::background, hex(0xF7F8F2), hex(0x101210)},
        {"tile", &Paper::tile, hex(0xFFFFFF), hex(0x191C18)},
        {"tileEdge", &Paper::tileEdge, ink, acid.withAlpha(0.35)},
        {"line", &Paper::line, hex(0xE3E6D6), acid.withAlpha(0.16)},
        {"head", &Paper::head, ink, hex(0xF0F3E6)},
        {"body", &Paper::body, hex(0x4A5222), hex(0xC9CEBE)},
        {"dim", &Paper::dim, hex(0x8A9080), hex(0x8A9080)},
        {"keyFill", &Paper::keyFill, ink, acid},
        {"keyInk", &Paper::keyInk, acid, ink},
        {"acidEdge", &Paper::acidEdge, ink, clear},
    };
    for (const PaletteCase& c : cases) {
        EXPECT_EQ(c.color().resolved(false), c.light) << c.name << " light";
        EXPECT_EQ(c.color().resolved(true), c.dark) << c.name << " dark";
        // Made once: the same object on every use.
        EXPECT_EQ(&c.color(), &c.color()) << c.name;
    }
    // Green is the middle byte, 0x20, or 32 / 255, about 0.125; alpha is passed through unscaled.
    EXPECT_DOUBLE_EQ(Paper::rgb(0x102030, 0.5).g, 0x20 / 255.0);
    EXPECT_DOUBLE_EQ(Paper::rgb(0x102030, 0.5).a, 0.5);
}

TEST_F(AppearanceGuard, ForcedWindowBeatsApplicationWhichBeatsDesktop) {
    Appearance::desktopPreference() = [] { return std::optional<bool>(true); };
    Appearance::refresh();
    QWidget window;
    // The questions are put to the child, so a value forced on the window has to reach the widgets
    // inside it.
    QWidget child(&window);
    EXPECT_TRUE(Appearance::isDark(&child)) << "the desktop asks for dark";
    Appearance::setApplicationAppearance(false);
    EXPECT_FALSE(Appearance::isDark(&child)) << "the application forces light";
    Appearance::setWindowAppearance(&window, true);
    EXPECT_TRUE(Appearance::isDark(&child)) << "the window forces dark";
    // Lifting the window's value uncovers the application's light, which is still set, and not the
    // desktop's dark.
    Appearance::setWindowAppearance(&window, std::nullopt);
    EXPECT_FALSE(Appearance::isDark(&child));
}

TEST_F(AppearanceGuard, WithoutAPortalThePaletteLightnessDecides) {
    // An empty optional means the desktop states no preference, which is different from asking for
    // light.
    Appearance::desktopPreference() = [] { return std::optional<bool>(); };
    Appearance::refresh();
    const QPalette saved = QGuiApplication::palette();
    QPalette dark = saved;
    // A grey of 30 has a lightness of about 0.12, well below the 0.5 that divides dark from light.
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QGuiApplication::setPalette(dark);
    Appearance::refresh();
    EXPECT_TRUE(Appearance::desktopIsDark());
    QGuiApplication::setPalette(saved);
    Appearance::refresh();
    // The starting palette depends on the machine, so the expected answer is worked out from it.
    EXPECT_EQ(Appearance::desktopIsDark(), saved.color(QPalette::Window).lightnessF() < 0.5);
}

// A desktop switch repaints a paper view with the new value, with no call
// from the view's owner, and is announced once.
TEST_F(AppearanceGuard, DesktopSwitchRepaintsWithTheOtherValue) {
    bool dark = false;
    // The lambda reads the variable by reference, so changing it later acts as the desktop switch,
    // taken up at the next refresh().
    Appearance::desktopPreference() = [&dark] { return std::optional<bool>(dark); };
    Appearance::refresh();
    int announced = 0;
    auto token = NotificationCenter::shared().addObserver(Appearance::changed(), [&](const Notification&) { ++announced; });
    PaperView view;
    view.resize(20, 20);
    view.setFill(Paper::background());
    // Renders anew on each call and samples the middle, clear of any edge. The fill is set once,
    // so a changed pixel shows that the view resolves its colour when painting.
    auto centre = [&view] {
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        view.render(&image);
        return image.pixelColor(10, 10);
    };
    EXPECT_EQ(centre(), QColor(0xF7, 0xF8, 0xF2));
    dark = true;
    Appearance::refresh();
    EXPECT_EQ(centre(), QColor(0x10, 0x12, 0x10));
    EXPECT_EQ(announced, 1);
    Appearance::refresh();  // no change, no announcement
    EXPECT_EQ(announced, 1);
}

TEST(PaperPalette, ADisabledControlKeepsTheGroundsOfItsAppearance) {
    for (const bool dark : {false, true}) {
        QWidget w;
        PaperPalette::apply(&w, dark);
        const QPalette p = w.palette();
        // Qt can hold separate colours for the disabled group, so each ground is compared with its
        // active one.
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::Light, QPalette::Mid})
            EXPECT_EQ(p.color(QPalette::Disabled, role), p.color(QPalette::Active, role)) << dark << " " << role;
        // Its ink fades towards the ground.
        EXPECT_NE(p.color(QPalette::Disabled, QPalette::ButtonText), p.color(QPalette::Active, QPalette::ButtonText));
        // Equal grounds could still both be wrong, so this ties the button's grey to the
        // appearance: below 128 in dark, 128 or more in light.
        EXPECT_EQ(qGray(p.color(QPalette::Disabled, QPalette::Button).rgb()) < 128, dark);
    }
}
