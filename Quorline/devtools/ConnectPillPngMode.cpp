// --connect-pill-png <folder>: the floating reading controls in each phase and
// with a long voice name, light and dark, as PNG files.
#include "connect-sessions/pill/ConnectPillWindow.h"
#include "devtools/RenderingModes.h"
#include "shell/app/DevModes.h"

QL_DEV_MODE(connectPillPng, "--connect-pill-png") {
    const QString folder = arguments.value(flagIndex + 1);
    RenderingModes::ensureApplication();
    return RenderingModes::result(ConnectPillPanel::renderSamples(folder), folder);
}
