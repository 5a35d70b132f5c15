// Home: the panel's home mode, shown and refreshed from the live state.
#include "dictation/DictationController.h"
#include "platform/Accessibility.h"
#include "shell/app/AppDelegate.h"

void AppDelegate::showHome() {
    if (!panel_) return;
    panel_->setMode(OverlayPanel::Mode::home, panel_->isVisible());
    refreshHome();
    panel_->sizeHomeToFit();
    panel_->showOnActiveSpace(true, true);
}

void AppDelegate::refreshHome() {
    // A take parked on the clipboard can be pasted by the user once trust is back.
    if (Accessibility::isProcessTrusted() && dictation_->waitingOnClipboard()) dictation_->clearWaitingOnClipboard();
}
