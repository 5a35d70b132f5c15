/*
 * Connects the update controller to the waiting-update record and to the times at which its window
 * may open. start brings the saved record in line with the running version and, given a signing
 * key, arm builds the controller with hooks that lead back into this class. Each change of the
 * record goes through setIndicator, which saves it and notifies observers. Quiet checks and
 * scheduled alerts are tracked by a few flags, which hooks set or clear and delayed callbacks read
 * again when they run.
 */
#include "shell/Updater.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <utility>

#include "ServiceSettings.h"
#include "core/Constants.h"
#include "core/L10n.h"
#include "core/Log.h"
#include "platform/files/Bundle.h"
#include "platform/files/UserDefaults.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/update/UpdateController.h"
#include "platform/update/UpdateVerify.h"
#include "platform/update/UpdateWindow.h"

namespace {

std::optional<QString> environmentValue(const char* name) {
    // Keeps an unset variable apart from one that is set but empty.
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qEnvironmentVariable(name);
}

// After apt has replaced the program: a new one is started once this one has
// ended, so that it does not hand its launch to the old one.
void relaunch() {
    const QString program = Bundle::executableDir() + "/Quorline";
    Log::write("updater: restarting " + program);
    // The detached shell outlives this process. It gets the process id as $1 and the program as
    // $2, and kill -0 only tests whether the process exists, so the loop polls every 0.2 seconds
    // until it has gone. Passing the path as an argument means it needs no quoting inside the
    // script.
    QProcess::startDetached(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"),
                             QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\""),
                             QStringLiteral("quorline-relaunch"), QString::number(QCoreApplication::applicationPid()),
                             program});
    QCoreApplication::quit();
}

}  // namespace

Updater::Updater() = default;
Updater::~Updater() = default;

Updater& Updater::shared() {
    // Never deleted, so queued callbacks that captured this cannot outlive the object.
    static Updater* instance = new Updater();
    return *instance;
}

QString Updater::runningVersion() {
    const QString v = Bundle::version();
    // An empty bundle version becomes "0", so the comparisons still have a number to work on.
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

QSet<QString> Updater::allowedChannels(const QString& buildChannel) {
    return buildChannel == QStringLiteral("beta") ? QSet<QString>{QStringLiteral("beta")} : QSet<QString>{};
}

void Updater::setIndicator(const UpdateIndicator& value) {
    // Events that leave the record as it was cause neither a write nor a notification. Otherwise
    // the new value is stored before the post, so observers that read indicator() see it.
    if (value == indicator_) return;
    indicator_ = value;
    // A faked update stays in memory, and the real saved record is left untouched.
    if (!isFake_)
        if (auto d = kDefaults()) indicator_.save(*d);
    NotificationCenter::shared().post(updateIndicatorChanged);
}

void Updater::start() {
    if (const auto fake = fakeUpdateVersion()) {
        Log::write("updater: faking a scheduled update to " + *fake + " (QUORLINE_FAKE_UPDATE)");
        // Must come before setIndicator, which would otherwise write the fake update to the user
        // defaults.
        isFake_ = true;
        UpdateIndicator next = indicator_;
        next.apply(UpdateIndicator::WillShow{*fake, std::nullopt, false});
        setIndicator(next);
        openAlertWhenIdle(3.0);
    }
    const auto key = UpdateVerify::publicKey(QStringLiteral(QUORLINE_UPDATE_PUBLIC_KEY));
    if (!key)
        Log::write(QStringLiteral("updater: no public signing key (QUORLINE_UPDATE_PUBLIC_KEY)"
                                  " \u2014 updates disabled in this build"));
    if (!isFake_) {
        // The record follows the running build even without updates: a saved
        // update that is now installed (or skipped) goes.
        const auto d = kDefaults();
        if (!d) return;
        const UpdateIndicator saved = UpdateIndicator::saved(*d);
        UpdateIndicator next = indicator_;
        // Launched drops what the running version has caught up with: a saved update to 0.3.22
        // stays while 0.3.9 runs and goes once 0.3.22 does.
        next.apply(UpdateIndicator::Launched{runningVersion(), saved.pending, saved.skipped});
        setIndicator(next);
        if (indicator_.pending)
            Log::write("updater: " + indicator_.pending->display + " still waiting from an earlier run");
        else if (saved.pending)
            Log::write("updater: " + saved.pending->display + " is installed, indicator cleared");
    }
    if (!key) return;
    // The empty pkexec and helper leave config.planInstall unset; the last argument lets the
    // controller restart the application.
    arm(*key, QStringLiteral(QUORLINE_UPDATE_FEED_URL), kSupportDir() + "/Updates", {}, {}, true);
}

void Updater::armForTests(const TestSetup& setup) {
    // Skips the saved record that start would load, and passes false so that a test process is not
    // restarted.
    arm(setup.publicKey, setup.feedURL, setup.downloadDir, setup.pkexec, setup.helper, false);
}

void Updater::arm(const QByteArray& key, const QString& feed, const QString& downloadDir, const QString& pkexec,
                  const QString& helper, bool relaunches) {
    UpdateController::Config config;
    config.publicKey = key;
    config.feedURL = feed;
    config.runningVersion = runningVersion();
    config.downloadDir = downloadDir;
    if (!pkexec.isEmpty())
        config.planInstall = [pkexec, helper](const UpdateInstall::Package& package) {
            return UpdateInstall::plan(
                package,
                [pkexec](const QString& name) {
                    // Only the lookup of pkexec is replaced; other programs are still searched for
                    // on the PATH.
                    return name == QStringLiteral("pkexec") ? pkexec : QStandardPaths::findExecutable(name);
                },
                [](const QString&) { return QString(); },
                helper.isEmpty() ? Bundle::helperPath(QStringLiteral("quorline-update-install")) : helper);
        };
    config.defaults = kDefaults();
    const std::function<QString(const QString&)> translate = [](const QString& text) { return L(text); };
    config.translate = translate;
    // Only the application's own updater restarts the process; a test's
    // ends with the closing message.
    if (relaunches) config.relaunch = relaunch;
    UpdateController::Delegate hooks;
    // The environment is read when the hook is called, and a release build gets none whatever it
    // holds.
    hooks.feedURL = [] { return feedURL(kIsReleaseVariant(), environmentValue("QUORLINE_FEED_URL")); };
    hooks.allowedChannels = [] { return allowedChannels(QStringLiteral(QUORLINE_UPDATE_CHANNEL)); };
    hooks.didFindValidUpdate = [this](const UpdateItem& item) { found(item); };
    hooks.didNotFindUpdate = [this](const UpdateError& e) { noUpdate(e); };
    hooks.didAbort = [this](const UpdateError& e) { aborted(e); };
    hooks.didFinishUpdateCycle = [this](UpdateCheckKind, const std::optional<UpdateError>&) { cycleFinished(); };
    hooks.shouldShowScheduledUpdate = [](const UpdateItem&, bool immediateFocus) {
        return UpdateIndicator::standardUIShowsScheduledUpdate(immediateFocus);
    };
    hooks.willHandleShowingUpdate = [this](bool handle, const UpdateItem& item, bool user) { willShow(handle, item, user); };
    // Once the user has seen the update or the session is ending, a delayed alert has no purpose;
    // openAlertIfIdle finds the flag cleared and stops.
    hooks.userAttention = [this](const UpdateItem&) { alertHeld_ = false; };
    hooks.willFinishSession = [this] { alertHeld_ = false; };
    hooks.userMadeChoice = [this](UpdateChoice choice, const UpdateItem& item, bool) {
        // Other choices leave the record alone, so the update goes on waiting and the badge stays.
        if (choice != UpdateChoice::skip) return;
        Log::write("updater: " + item.display + " skipped");
        UpdateIndicator next = indicator_;
        next.apply(UpdateIndicator::Skipped{item.version});
        setIndicator(next);
    };
    controller_ = std::make_unique<UpdateController>(std::move(config), std::move(hooks),
                                                     std::make_unique<UpdateWindow>(translate));
    Log::write("updater: armed (feed " + controller_->feedURL() + ")");
}

void Updater::checkForUpdates() {
    // Without a signing key there is no controller, and the request does nothing.
    if (controller_) controller_->checkForUpdates();
}

void Updater::checkForUpdatesInBackground() {
    if (controller_) controller_->checkForUpdatesInBackground();
}

bool Updater::automaticallyChecks() const { return controller_ && controller_->automaticallyChecksForUpdates(); }

void Updater::setAutomaticallyChecks(bool on) {
    if (controller_) controller_->setAutomaticallyChecksForUpdates(on);
}

void Updater::checkForUpdatesQuietly() {
    // A known waiting update is reported and shown at once, with no new probe of the feed.
    if (indicator_.pending) {
        if (onCheckResult) onCheckResult(L(QStringLiteral("Version %@ available"), indicator_.pending->display));
        showPendingUpdate();
        return;
    }
    if (!controller_) {
        if (onCheckResult) onCheckResult(L(QStringLiteral("Couldn't check for updates")));
        return;
    }
    // Marks the coming answer as one to a quiet check. found, noUpdate and aborted clear it, and
    // found and aborted also act on its old value.
    probing_ = true;
    controller_->checkForUpdateInformation();
}

void Updater::showPendingUpdate() {
    // Cancels an alert still waiting for its timer, so that it does not open again after the user
    // has asked for it here.
    alertHeld_ = false;
    if (isFake_ && !controller_) {
        if (indicator_.pending) showFakeUpdate(indicator_.pending->display);
        return;
    }
    if (!controller_) return;
    controller_->checkForUpdates();
    raiseUpdateWindows();
}

void Updater::raiseUpdateWindows() {
    // The window comes forward on the current desktop even though the
    // application otherwise lives in the tray.
    for (const double at : {0.05, 0.3, 1.0})
        MainQueue::after(at, [this] {
            // Checked when each timer fires, at 0.05, 0.3 and 1 second.
            if (controller_) controller_->raiseWindows();
        });
}

void Updater::found(const UpdateItem& item) {
    Log::write("updater: found " + item.display);
    // Reads and clears the flag in one step, so a later scheduled result is not taken for the
    // answer to this probe.
    const bool wasProbe = std::exchange(probing_, false);
    const QString display = item.display;
    MainQueue::async([this, wasProbe, display] {
        if (onCheckResult) onCheckResult(L(QStringLiteral("Version %@ available"), display));
        // A probe only gathers information, so finding an update asks for a second, visible check.
        // cycleFinished starts that one, because the probe's session has to end first.
        if (wasProbe) escalateWhenSessionEnds_ = true;
    });
}

void Updater::noUpdate(const UpdateError& error) {
    Log::write("updater: no update (" + error.description + ")");
    probing_ = false;
    MainQueue::async([this, error] {
        if (onCheckResult) onCheckResult(L(QStringLiteral("Up to date")));
        feedHasNoUpdate(error);
    });
}

void Updater::aborted(const UpdateError& error) {
    QString line = "updater: aborted (" + UpdateError::domain + " " + QString::number(error.code);
    if (error.underlying)
        line += ", from " + UpdateError::domain + " " + QString::number(error.underlying->code);
    Log::write(line + ": " + error.description + ")");
    const bool wasProbe = std::exchange(probing_, false);
    const bool noUpdateError = error.code == UpdateError::noUpdate;
    // An abort can also mean that the feed has nothing to offer, so the record is corrected here
    // as well, whether or not a probe was running.
    if (noUpdateError) MainQueue::async([this, error] { feedHasNoUpdate(error); });
    // Failures of scheduled checks reach only the log; onCheckResult hears of an abort only after
    // a quiet check.
    if (wasProbe)
        MainQueue::async([this, noUpdateError] {
            if (onCheckResult)
                onCheckResult(noUpdateError ? L(QStringLiteral("Up to date")) : L(QStringLiteral("Couldn't check for updates")));
        });
}

void Updater::cycleFinished() {
    // Deferred like the block in found, so that a flag queued there earlier can be set before it
    // is read here.
    MainQueue::async([this] {
        if (!escalateWhenSessionEnds_) return;
        escalateWhenSessionEnds_ = false;
        presentUpdateWhenIdle(0);
    });
}

void Updater::willShow(bool handleShowing, const UpdateItem& item, bool userInitiated) {
    Log::write("updater: " + item.display + " " +
               (handleShowing ? QStringLiteral("shown in the update window") : QStringLiteral("waiting in the tray")) +
               (userInitiated ? QStringLiteral(" (user-initiated)") : QString()));
    // The record is updated before the choice below, which depends on whether an update is waiting
    // afterwards. A scheduled update that the user has skipped does not become the waiting one.
    UpdateIndicator next = indicator_;
    next.apply(UpdateIndicator::WillShow{item.version, item.display, userInitiated});
    setIndicator(next);
    if (handleShowing) raiseUpdateWindows();
    else if (indicator_.pending) openAlertWhenIdle(0.5);
}

void Updater::feedHasNoUpdate(const UpdateError& error) {
    const std::optional<QString> latest =
        error.latestItem ? std::optional<QString>(error.latestItem->version) : std::nullopt;
    UpdateIndicator next = indicator_;
    next.apply(UpdateIndicator::NoUpdateFound{runningVersion(), latest});
    // Both noUpdate and aborted lead here; a repeated call finds the record already cleared and
    // neither logs nor posts again.
    if (next == indicator_) return;
    Log::write("updater: " + (indicator_.pending ? indicator_.pending->display : QStringLiteral("?")) +
               " no longer offered by the feed, indicator cleared");
    setIndicator(next);
}

void Updater::presentUpdateWhenIdle(int attempt) {
    if (!controller_) return;
    if (controller_->sessionInProgress()) {
        // Attempts 0 to 39 each wait 0.05 seconds, about two seconds in all. If the session is
        // still busy at attempt 40, the dialog is given up and only the log tells of it.
        if (attempt <= 39) {
            MainQueue::after(0.05, [this, attempt] { presentUpdateWhenIdle(attempt + 1); });
            return;
        }
        Log::write(QStringLiteral("updater: session never went idle \u2014 install dialog not shown"));
        return;
    }
    controller_->checkForUpdates();
}

void Updater::openAlertWhenIdle(double seconds) {
    // One alert at a time: while the flag is set, further calls start no second chain of timers.
    if (alertHeld_) return;
    alertHeld_ = true;
    QTimer::singleShot(static_cast<int>(seconds * 1000), [this] { openAlertIfIdle(false, 0); });
}

void Updater::openAlertIfIdle(bool waited, int quiet) {
    // The state may have changed while the timer ran: the user may have opened or skipped the
    // update, or the feed may have withdrawn it.
    if (!alertHeld_ || !indicator_.pending) {
        alertHeld_ = false;
        return;
    }
    // With no activity callback set, the application counts as idle.
    const Activity a = activity ? activity() : Activity{};
    const QString display = indicator_.pending->display;
    if (a.dictating || a.settling || a.reading) {
        if (!waited) Log::write("updater: alert for " + display + " waits until the app is idle");
        // Busy again means the count of quiet checks starts over from 0.
        QTimer::singleShot(1000, [this] { openAlertIfIdle(true, 0); });
        return;
    }
    // After a wait, one idle moment is not enough, as it may be a pause between two dictations.
    // The checks with quiet at 0 and 1 each wait another second and the one at 2 opens the alert,
    // so three idle checks in a row are needed. An application that was idle at the first check
    // skips this.
    if (waited && quiet < 2) {
        QTimer::singleShot(1000, [this, quiet] { openAlertIfIdle(true, quiet + 1); });
        return;
    }
    // Released before opening, so that a later scheduled update can queue an alert of its own.
    alertHeld_ = false;
    if (isFake_ && !controller_) {
        showFakeUpdate(display);
        return;
    }
    // The alert belongs to the session that announced the update. If that session has ended, no
    // new check is started; the record stays, so the update can still be opened through
    // showPendingUpdate.
    if (controller_ && controller_->sessionInProgress()) {
        Log::write("updater: opening the alert for " + display);
        controller_->checkForUpdates();
        return;
    }
    if (controller_) Log::write("updater: the session for " + display + " ended before its alert opened");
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
    // Remind Me Later changes nothing, so the indicator stays as it is.
    if (box.clickedButton() == skip) {
        Log::write("updater: " + version + " skipped");
        UpdateIndicator next = indicator_;
        // The argument is the display text, while skips are compared by version, so the record's
        // own version is preferred. The argument serves only if the record was cleared while the
        // box was open, since exec() keeps handling events.
        next.apply(UpdateIndicator::Skipped{indicator_.pending ? indicator_.pending->version : version});
        setIndicator(next);
    }
}
