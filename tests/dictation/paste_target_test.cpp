// Which key lands a take in a window: applications paste with Ctrl+V,
// terminals with Ctrl+Shift+V, and a terminal without a paste key is typed.
#include <gtest/gtest.h>

#include "dictation/PasteTarget.h"

TEST(PasteTargetTable, TerminalsPasteWithTheirOwnKeyOrAreTyped) {
    using L = PasteTarget::Landing;
    struct Case {
        const char* instance;
        const char* klass;
        bool terminalEntry;
        L landing;
    };
    const std::vector<Case> cases = {
        {"gedit", "Gedit", false, L::controlV},
        {"gnome-terminal-server", "Gnome-terminal", false, L::controlShiftV},
        {"konsole", "konsole", false, L::controlShiftV},
        {"Alacritty", "Alacritty", false, L::controlShiftV},
        {"xterm", "XTerm", false, L::typed},
        {"urxvt", "URxvt", false, L::typed},
        // A terminal known only by its desktop entry: no paste key is known.
        {"coolterm", "CoolTerm", true, L::typed},
        {"", "", false, L::controlV},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PasteTarget::forClass(c.instance, c.klass, [&] { return c.terminalEntry; }), c.landing)
            << c.instance;
}
