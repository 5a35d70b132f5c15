#pragma once
// The later blocks of the update-indicator group: the badge and clipboard
// icons, the status-menu rows with the Accessibility alert, and the
// processing icon. Run in this order after the indicator's own steps.
namespace UpdateIndicatorBlocks {
void badgeAndClipboard();
void statusMenuRows();
void processing();
}  // namespace UpdateIndicatorBlocks
