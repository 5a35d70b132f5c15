// The display's state as the self-checks read it: a display the screen saver
// has blanked is not lit.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "platform/x11/DisplayPower.h"

TEST(DisplayPower, ADisplayTheScreenSaverBlankedIsAsleepAndAwakeAgainAfterIt) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(DisplayPower::mainDisplayAwake());
    XForceScreenSaver(display, ScreenSaverActive);
    XSync(display, False);
    EXPECT_FALSE(DisplayPower::mainDisplayAwake());
    XForceScreenSaver(display, ScreenSaverReset);
    XSync(display, False);
    EXPECT_TRUE(DisplayPower::mainDisplayAwake());
    XCloseDisplay(display);
}
