// The desktop bed itself: a window of another process gets the focus from the
// window manager, receives XTest keys, is seen in screenshots and is reachable
// over the accessibility bus by the name tests find controls by.
#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include "desktop/Desktop.h"

namespace {

// Depth-first search of an application's accessible tree for a named object.
AtspiAccessible* findNamed(AtspiAccessible* node, const char* name, int depth = 0) {
    if (!node || depth > 12) return nullptr;
    gchar* own = atspi_accessible_get_name(node, nullptr);
    bool match = own && std::string(own) == name;
    g_free(own);
    if (match) return static_cast<AtspiAccessible*>(g_object_ref(node));
    int n = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < n; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        AtspiAccessible* hit = findNamed(child, name, depth + 1);
        if (child) g_object_unref(child);
        if (hit) return hit;
    }
    return nullptr;
}

AtspiAccessible* applicationOf(pid_t pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    int n = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < n && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && pid_t(atspi_accessible_get_process_id(app, nullptr)) == pid) found = app;
        else if (app) g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

}  // namespace

TEST(DesktopBed, HelperWindowGetsFocusKeysAndIsAccessibleByName) {
    desktop::HelperWindow helper({"--title", "Bed Probe", "--line-edit", ""});
    ASSERT_TRUE(helper.window()) << "the helper window never became ready";
    ASSERT_TRUE(desktop::waitForWindow("Bed Probe"));
    EXPECT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == helper.pid(); }))
        << "the window manager did not make the helper window active";

    desktop::typeText("bed ok");
    EXPECT_TRUE(helper.waitForLine("text bed ok"));
    desktop::pressKey("q", {"Shift_L"});
    EXPECT_TRUE(helper.waitForLine("text bed okQ"));
    // A character with no key on the keyboard is typed through a borrowed key.
    desktop::typeText(QStringLiteral("é€"));
    EXPECT_TRUE(helper.waitForLine(QStringLiteral("text bed okQé€")));

    QImage shot = desktop::screenshot(helper.window());
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 100);
    // The window is drawn: not one flat colour like the empty root window.
    QRgb first = shot.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < shot.height() && !varied; y += 3)
        for (int x = 0; x < shot.width() && !varied; x += 3) varied = shot.pixel(x, y) != first;
    EXPECT_TRUE(varied);

    atspi_init();
    AtspiAccessible* app = nullptr;
    ASSERT_TRUE(desktop::waitUntil([&] { return (app = applicationOf(helper.pid())) != nullptr; }))
        << "the helper did not appear on the accessibility bus";
    AtspiAccessible* field = nullptr;
    EXPECT_TRUE(desktop::waitUntil([&] { return (field = findNamed(app, "field")) != nullptr; }));
    if (field) {
        AtspiText* text = atspi_accessible_get_text_iface(field);
        ASSERT_TRUE(text);
        gchar* value = atspi_text_get_text(text, 0, -1, nullptr);
        EXPECT_STREQ(value, "bed okQé€");
        g_free(value);
        g_object_unref(text);
        g_object_unref(field);
    }
    g_object_unref(app);
}
