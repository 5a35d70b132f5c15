// The Settings window: made hidden at launch, its edits applied through
// apply(), and brought up from the menu, links and the command line.
#include <QMessageBox>

#include "core/L10n.h"
#include "platform/desktop/DesktopSettings.h"
#include "platform/desktop/LoginItem.h"
#include "platform/queues/MainQueue.h"
#include "platform/x11/WindowActivation.h"
#include "shell/AccessibilityHelper.h"
#include "shell/app/AppDelegate.h"
#include "shell/app/SettingsServices.h"
#include "windows/settings/SettingsWindow.h"

void AppDelegate::makeSettings() {
    if (settings_) settings_->closeWindow();
    settings_ = std::make_unique<SettingsWindow>();
    SettingsWindow& s = *settings_;
    s.onChange = weakly([](AppDelegate& self, const Prefs& edited) {
        // Only what the user changed in the window is taken: the rest may
        // have changed elsewhere since the window was last refreshed.
        const Prefs next = self.prefs_.withChanges(self.settings_->editedFrom(), edited);
        self.settingsEditing_ = true;
        self.apply(next, true);
        self.settingsEditing_ = false;
        // The window is inside the edit's handler: it is brought up to date after.
        if (!(self.prefs_ == edited))
            MainQueue::async(self.weakly([](AppDelegate& self) {
                if (self.settings_) self.settings_->refresh(self.prefs_);
            }));
    });
    s.onLoginToggle = weakly([](AppDelegate& self, bool on) {
        const QString failure = LoginItem::setEnabled(on);
        if (!failure.isEmpty()) {
            QMessageBox alert(QMessageBox::Warning, QString(), L(QStringLiteral("Could not change Launch at Login")),
                              QMessageBox::Ok, self.settings_.get());
            alert.setInformativeText(
                failure + QStringLiteral("\n\n") +
                L(QStringLiteral("Check that the folder ~/.config/autostart exists and can be written to.")));
            alert.exec();
        }
        if (self.settings_) self.settings_->syncLoginState();
    });
    s.onReplayHistory = weakly([](AppDelegate& self, const QString& text) {
        if (self.settings_) self.settings_->hide();
        self.read(text);
    });
    s.services.openAccessibilitySettings = [] { AccessibilityHelper::shared().show(false); };
    s.services.openMicrophoneSettings = [] { DesktopSettings::openSoundSettings(); };
    SettingsServices::wireShell(s.services);
}

void AppDelegate::showSettings() {
    if (!settings_) return;
    pullEngineSettings();
    settings_->refresh(prefs_);
    WindowActivation::showAndActivate(settings_.get());
}

void AppDelegate::openSettingsLink(const QString& url) {
    const auto link = SettingsWindow::deepLink(url);
    if (!link || !settings_) return;
    showSettings();
    settings_->open(link->first, link->second);
}
