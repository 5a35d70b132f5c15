#pragma once
// The text the user highlighted (the X11 PRIMARY selection), when it belongs
// to the application in front: a highlight left behind in another
// application is stale. Without a window manager naming the active window
// any highlight counts. Blocks for at most `timeoutSeconds` while the owner
// answers; callable from any thread.
#include <QString>
#include <optional>

namespace PrimarySelection {
std::optional<QString> frontmostText(double timeoutSeconds = 1.0);
}
