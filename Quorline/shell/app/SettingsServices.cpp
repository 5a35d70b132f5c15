/*
 * Fills the window's service hooks with calls to the shared updater and the issue report window.
 * The hooks hold nothing of the caller's and look the updater up at each call, so an answer is
 * current when it is asked for.
 */
#include "shell/app/SettingsServices.h"

#include "shell/IssueReportWindow.h"
#include "shell/Updater.h"

void SettingsServices::wireShell(SettingsWindow::Services& services) {
    SettingsWindow::Services::Updates& u = services.updates;
    u.isAvailable = [] { return Updater::shared().isAvailable(); };
    u.automaticallyChecks = [] { return Updater::shared().automaticallyChecks(); };
    u.setAutomaticallyChecks = [](bool on) { Updater::shared().setAutomaticallyChecks(on); };
    u.waitingVersion = [] { return Updater::shared().indicator().version(); };
    u.showPendingUpdate = [] { Updater::shared().showPendingUpdate(); };
    u.checkQuietly = [] { Updater::shared().checkForUpdatesQuietly(); };
    // The updater has one receiver: setting another replaces it.
    u.onCheckResult = [](std::function<void(const QString&)> receiver) {
        Updater::shared().onCheckResult = std::move(receiver);
    };
    u.observe = [](std::function<void()> changed) {
        return NotificationCenter::shared().addObserver(Updater::updateIndicatorChanged,
                                                        [changed](const Notification&) { changed(); });
    };
    services.issueReportButton = [] { return IssueReportWindow::settingsButton(); };
}
