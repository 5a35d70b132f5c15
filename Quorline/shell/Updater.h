#pragma once
// The process-wide update wrapper. This platform has no software-update
// framework, so no update controller is ever created: the updater reports
// itself unavailable, while the waiting-update record, its persistence and
// the development build's fake update work as on a platform that has one.
#include <QString>
#include <functional>
#include <optional>

#include "shell/UpdateIndicator.h"

class Updater {
public:
    struct Activity {
        bool dictating = false, settling = false, reading = false;
    };

    // "quorline.updateIndicatorChanged", posted with no object.
    static inline const QString updateIndicatorChanged = QStringLiteral("quorline.updateIndicatorChanged");

    static Updater& shared();
    static QString runningVersion();
    static std::optional<QString> fakeUpdateVersion();
    // The feed address override; honoured in the development variant only so
    // the environment cannot redirect a release build's updates.
    static std::optional<QString> feedURL(bool isRelease, const std::optional<QString>& environmentValue);

    void start();
    void checkForUpdates();
    void checkForUpdatesQuietly();
    void checkForUpdatesInBackground();
    bool automaticallyChecks() const { return false; }
    void setAutomaticallyChecks(bool) {}
    void showPendingUpdate();

    bool isAvailable() const { return false; }
    bool isFake() const { return isFake_; }
    const UpdateIndicator& indicator() const { return indicator_; }
    void setIndicator(const UpdateIndicator& value);

    std::function<void(const QString&)> onCheckResult;
    std::function<Activity()> activity;

private:
    Updater() = default;
    void openAlertWhenIdle(double seconds);
    void openAlertIfIdle(bool waited, int quiet);
    void showFakeUpdate(const QString& version);

    UpdateIndicator indicator_;
    bool isFake_ = false;
    bool alertHeld_ = false;
};
