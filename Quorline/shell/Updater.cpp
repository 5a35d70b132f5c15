#include "shell/Updater.h"

#include <QMessageBox>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTimer>

#include "core/Constants.h"
#include "core/L10n.h"
#include "core/Log.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

Updater& Updater::shared() {
    static Updater* instance = new Updater();
    return *instance;
}

QString Updater::runningVersion() {
    const QString v = Bundle::version();
    return v.isEmpty() ? QStringLiteral("0") : v;
}

std::optional<QString> Updater::fakeUpdateVersion() {
    QHash<QString, QString> env;
    const auto sys = QProcessEnvironment::systemEnvironment();
    for (const QString& k : sys.keys()) env.insert(k, sys.value(k));
    return UpdateIndicator::fakeVersion(env, kIsReleaseVariant());
}

std::optional<QString> Updater::feedURL(bool isRelease, const std::optional<QString>& environmentValue) {
    if (isRelease) return std::nullopt;
    return environmentValue;
}

void Updater::setIndicator(const UpdateIndicator& value) {
    if (value == indicator_) return;
    indicator_ = value;
    if (!isFake_)
        if (auto d = kDefaults()) indicator_.save(*d);
    NotificationCenter::shared().post(updateIndicatorChanged);
}

void Updater::start() {
    if (const auto fake = fakeUpdateVersion()) {
        Log::write("updater: faking a scheduled update to " + *fake + " (QUORLINE_FAKE_UPDATE)");
        isFake_ = true;
        UpdateIndicator next = indicator_;
        next.apply(UpdateIndicator::WillShow{*fake, std::nullopt, false});
        setIndicator(next);
        openAlertWhenIdle(3.0);
    }
    // No update framework and so no signing key on this platform.
    Log::write(QStringLiteral("updater: no update framework or public signing key (SUPublicEDKey)"
                              " \u2014 updates disabled in this build"));
    if (!isFake_) {
        // The record still follows the running build: a saved update that is
        // now installed (or skipped) goes.
        const auto d = kDefaults();
        if (!d) return;
        const UpdateIndicator saved = UpdateIndicator::saved(*d);
        UpdateIndicator next = indicator_;
        next.apply(UpdateIndicator::Launched{runningVersion(), saved.pending, saved.skipped});
        setIndicator(next);
        if (indicator_.pending)
            Log::write("updater: " + indicator_.pending->display + " still waiting from an earlier run");
        else if (saved.pending)
            Log::write("updater: " + saved.pending->display + " is installed, indicator cleared");
    }
}

void Updater::checkForUpdates() {}

void Updater::checkForUpdatesInBackground() {}

void Updater::checkForUpdatesQuietly() {
    if (indicator_.pending) {
        if (onCheckResult) onCheckResult(L(QStringLiteral("Version %@ available"), indicator_.pending->display));
        showPendingUpdate();
        return;
    }
    if (onCheckResult) onCheckResult(L(QStringLiteral("Couldn't check for updates")));
}

void Updater::showPendingUpdate() {
    alertHeld_ = false;
    if (isFake_ && indicator_.pending) showFakeUpdate(indicator_.pending->display);
}

void Updater::openAlertWhenIdle(double seconds) {
    if (alertHeld_) return;
    alertHeld_ = true;
    QTimer::singleShot(static_cast<int>(seconds * 1000), [this] { openAlertIfIdle(false, 0); });
}

void Updater::openAlertIfIdle(bool waited, int quiet) {
    if (!alertHeld_ || !indicator_.pending) {
        alertHeld_ = false;
        return;
    }
    const Activity a = activity ? activity() : Activity{};
    const QString display = indicator_.pending->display;
    if (a.dictating || a.settling || a.reading) {
        if (!waited) Log::write("updater: alert for " + display + " waits until the app is idle");
        QTimer::singleShot(1000, [this] { openAlertIfIdle(true, 0); });
        return;
    }
    if (waited && quiet < 2) {
        QTimer::singleShot(1000, [this, quiet] { openAlertIfIdle(true, quiet + 1); });
        return;
    }
    alertHeld_ = false;
    if (isFake_) showFakeUpdate(display);
}

void Updater::showFakeUpdate(const QString& version) {
    alertHeld_ = false;
    QMessageBox box;
    box.setText("Fake update " + version);
    box.setInformativeText(QStringLiteral(
        "QUORLINE_FAKE_UPDATE is set and this dev build has no update feed. Remind Me Later keeps the "
        "indicator, as it does for a real update. Skip This Version clears it until the next launch. "
        "Nothing is saved."));
    box.addButton(QStringLiteral("Remind Me Later"), QMessageBox::AcceptRole);
    QPushButton* skip = box.addButton(QStringLiteral("Skip This Version"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == skip) {
        Log::write("updater: " + version + " skipped");
        UpdateIndicator next = indicator_;
        next.apply(UpdateIndicator::Skipped{indicator_.pending ? indicator_.pending->version : version});
        setIndicator(next);
    }
}
