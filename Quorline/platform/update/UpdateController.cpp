/*
 * Runs one update session at a time, with stage_ deciding which events count. A check fetches the
 * feed, and feedArrived either ends the session, leaves the update waiting or offers it; the
 * user's choice then leads through download and verification to the installer. Failures on the way
 * go through fail, and endSession brings the stage back to idle. Transfers work on copied values
 * on the global queue and post their results to the main queue, where a weak reference to alive_
 * drops those that arrive after the controller is gone.
 */
#include "platform/update/UpdateController.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/files/UserDefaults.h"
#include "platform/queues/GlobalQueue.h"
#include "platform/queues/MainQueue.h"
#include "platform/update/UpdateVerify.h"
#include "platform/update/UpdateVersion.h"

namespace {

// The package's file name, from the version alone: nothing the feed says
// can make it a path or an option of the installer.
QString packageName(const QString& version) {
    // Characters outside the list are dropped, not replaced: "1.2/../x" becomes
    // "quorline-update-1.2..x.deb", a single file name. The fixed prefix keeps a leading "-" from
    // starting the name.
    QString safe;
    for (const QChar c : version)
        if (c.isLetterOrNumber() && c.unicode() < 128) safe += c;
        else if (c == u'.' || c == u'+' || c == u'~' || c == u'-') safe += c;
    return "quorline-update-" + safe + ".deb";
}

}  // namespace

UpdateController::UpdateController(Config config, Delegate delegate, std::unique_ptr<UpdateUserDriver> driver)
    : config_(std::move(config)), delegate_(std::move(delegate)), driver_(std::move(driver)) {
    driver_->onAttention = [this] {
        if (item_ && delegate_.userAttention) delegate_.userAttention(*item_);
    };
    // Closing the window on an offer counts as dismissing it. During a download it only raises the
    // flag; the session ends later, when the transfer reports back and downloaded cleans up. In
    // other stages nothing happens here.
    driver_->onClosed = [this] {
        if (stage_ == Stage::offered) chosen(UpdateChoice::dismiss);
        else if (stage_ == Stage::downloading && cancelled_) cancelled_->store(true);
    };
    // The timer fires once, so each firing must lead back to schedule: through begin, or directly
    // when a session is busy.
    scheduler_.setSingleShot(true);
    QObject::connect(&scheduler_, &QTimer::timeout, [this] { checkForUpdatesInBackground(); });
    schedule();
}

UpdateController::~UpdateController() {
    // Tells a running transfer to stop. The worker holds its own reference to the flag, so it
    // outlives the controller.
    if (cancelled_) cancelled_->store(true);
}

bool UpdateController::automaticallyChecksForUpdates() const {
    return !config_.defaults || config_.defaults->boolean(automaticKey, true);
}

void UpdateController::setAutomaticallyChecksForUpdates(bool on) {
    if (config_.defaults) config_.defaults->set(automaticKey, on);
    schedule();
}

QString UpdateController::feedURL() const {
    if (delegate_.feedURL)
        if (auto url = delegate_.feedURL()) return *url;
    return config_.feedURL;
}

void UpdateController::schedule() {
    scheduler_.stop();
    if (!automaticallyChecksForUpdates()) return;
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const double last = config_.defaults ? config_.defaults->number(lastCheckKey, 0) : 0;
    // With the default 24-hour interval, a last check an hour ago gives 82800 seconds, while one
    // three days ago gives a negative value and so the first delay of 60.
    const double wait = std::max(config_.firstScheduledDelay, last + config_.scheduledInterval - now);
    // The one-day cap keeps the milliseconds (86,400,000) within an int and bounds the wait when
    // the stored time lies in the future.
    scheduler_.start(static_cast<int>(std::min(wait, double(24 * 3600)) * 1000));
}

void UpdateController::checkForUpdates() {
    // An update found by a scheduled check is offered from item_ without reading the feed again.
    if (stage_ == Stage::waiting && item_) {
        offer(*item_, userInitiated_);
        return;
    }
    // Any other running session is brought to the front instead of being joined by a second one.
    if (stage_ != Stage::idle) {
        raiseWindows();
        return;
    }
    begin(UpdateCheckKind::updates);
}

void UpdateController::checkForUpdateInformation() {
    if (stage_ == Stage::idle) begin(UpdateCheckKind::updateInformation);
}

void UpdateController::checkForUpdatesInBackground() {
    // Without re-arming here, a firing during a busy session would leave no timer for the next
    // check.
    if (stage_ == Stage::idle) begin(UpdateCheckKind::updatesInBackground);
    else schedule();
}

void UpdateController::begin(UpdateCheckKind kind) {
    stage_ = Stage::checking;
    kind_ = kind;
    userInitiated_ = kind == UpdateCheckKind::updates;
    item_.reset();
    // Stored before schedule, which reads it back to compute the next wait. The time is that of
    // the start, so a failed check also counts as the last one.
    if (config_.defaults) config_.defaults->set(lastCheckKey, double(QDateTime::currentSecsSinceEpoch()));
    schedule();
    if (userInitiated_) driver_->showStatus(tr("Checking for updates\u2026"));
    const QString url = feedURL();
    // The worker gets copies of the address and limits, so it reads no members off the main
    // thread.
    const auto limits = config_.feedLimits;
    std::weak_ptr<int> alive = alive_;
    GlobalQueue::async([this, alive, url, limits, kind] {
        const UpdateTransfer::Result r = UpdateTransfer::fetch(url, limits);
        MainQueue::async([this, alive, kind, r] {
            // The test and the call both run on the main thread, where the controller lives, so it
            // cannot disappear between them.
            if (alive.lock()) feedArrived(kind, r);
        });
    });
}

void UpdateController::feedArrived(UpdateCheckKind kind, const UpdateTransfer::Result& result) {
    if (!result.ok) {
        fail(UpdateError{UpdateError::feedFailed, "The update feed could not be read: " + result.error, {}, {}},
             tr("The update check failed."));
        return;
    }
    auto parsed = UpdateFeed::parse(result.body);
    if (const QString* problem = std::get_if<QString>(&parsed)) {
        fail(UpdateError{UpdateError::feedInvalid, *problem, {}, {}}, tr("The update check failed."));
        return;
    }
    const auto& items = std::get<std::vector<UpdateItem>>(parsed);
    const QSet<QString> channels = delegate_.allowedChannels ? delegate_.allowedChannels() : QSet<QString>{};
    // This one is only reported along with noUpdate; the offer rests on best, which also takes the
    // architecture and the running version into account.
    const auto latest = UpdateFeed::newest(items, channels);
    auto best = UpdateFeed::newestInstallable(items, channels, config_.architecture, config_.runningVersion);
    // Versions up to and including the skipped one are held back from both unattended kinds of
    // check: with 2.1 skipped, 2.1 stays silent and 2.2 gets through.
    const QString skipped = config_.defaults ? config_.defaults->string(skippedKey) : QString();
    // A skipped version comes back only when the user asks.
    if (best && kind != UpdateCheckKind::updates && !skipped.isEmpty() && !UpdateVersion::isNewer(best->version, skipped))
        best.reset();
    if (!best || !UpdateVersion::isNewer(best->version, config_.runningVersion)) {
        UpdateError none{UpdateError::noUpdate, "You're up to date.", {}, latest};
        if (delegate_.didNotFindUpdate) delegate_.didNotFindUpdate(none);
        // Runs at once for a silent check, or after the user closes the message, so it captures
        // its values by copy. The finishing stage keeps the session busy until then.
        const auto finish = [this, kind, none] {
            if (delegate_.didFinishUpdateCycle) delegate_.didFinishUpdateCycle(kind, none);
            endSession();
        };
        if (kind == UpdateCheckKind::updates) {
            stage_ = Stage::finishing;
            driver_->showMessage(tr("You\u2019re up to date!"),
                                 config_.translate(QStringLiteral("Quorline %@ is the newest version available."))
                                     .replace(QLatin1String("%@"), config_.runningVersion),
                                 finish);
        } else {
            finish();
        }
        return;
    }
    item_ = *best;
    if (delegate_.didFindValidUpdate) delegate_.didFindValidUpdate(*best);
    if (kind == UpdateCheckKind::updateInformation) {
        if (delegate_.didFinishUpdateCycle) delegate_.didFinishUpdateCycle(kind, std::nullopt);
        endSession();
        return;
    }
    // A check the user asked for always shows its result; a scheduled one does so only if the
    // delegate agrees, and without that hook the update waits.
    bool handle = kind == UpdateCheckKind::updates;
    if (!handle && delegate_.shouldShowScheduledUpdate) handle = delegate_.shouldShowScheduledUpdate(*best, false);
    if (delegate_.willHandleShowingUpdate) delegate_.willHandleShowingUpdate(handle, *best, userInitiated_);
    if (handle) {
        offer(*best, userInitiated_);
    } else {
        // A gentle reminder: the update waits in the session until the
        // application asks for its window.
        stage_ = Stage::waiting;
        driver_->close();
    }
    // Only the check is over here, while an offered or waiting session goes on. If the download or
    // installation fails later, fail reports a finished cycle again, with the error.
    if (delegate_.didFinishUpdateCycle) delegate_.didFinishUpdateCycle(kind, std::nullopt);
}

void UpdateController::offer(const UpdateItem& item, bool userInitiated) {
    // Set before the driver is called, because the answer counts only in this stage. Every choice
    // leaves it, so a second answer is ignored.
    stage_ = Stage::offered;
    std::weak_ptr<int> alive = alive_;
    driver_->showUpdate(item, config_.runningVersion, userInitiated, [this, alive](UpdateChoice c) {
        if (alive.lock() && stage_ == Stage::offered) chosen(c);
    });
}

void UpdateController::chosen(UpdateChoice choice) {
    if (!item_) return;
    // A copy, since endSession clears item_.
    const UpdateItem item = *item_;
    if (delegate_.userMadeChoice) delegate_.userMadeChoice(choice, item, userInitiated_);
    switch (choice) {
    case UpdateChoice::install:
        // Installing keeps the window and the session open; the other two choices fall through to
        // closing both.
        download();
        return;
    case UpdateChoice::skip:
        if (config_.defaults) config_.defaults->set(skippedKey, item.version.toStdString());
        break;
    case UpdateChoice::dismiss:
        break;
    }
    driver_->close();
    endSession();
}

void UpdateController::download() {
    stage_ = Stage::downloading;
    const UpdateItem item = *item_;
    // Refused on the announced size alone, before a directory is made or a byte is fetched.
    if (item.size > config_.maxPackageBytes) {
        fail(UpdateError{UpdateError::downloadFailed,
                         QStringLiteral("The update could not be downloaded: the package would have %1 bytes, more "
                                        "than the %2 this version accepts")
                             .arg(item.size)
                             .arg(config_.maxPackageBytes),
                         {}, {}},
             tr("The update could not be downloaded."));
        return;
    }
    QDir().mkpath(config_.downloadDir);
    const QString path = QDir(config_.downloadDir).filePath(packageName(item.version));
    driver_->showStatus(tr("Downloading update\u2026"));
    driver_->showProgress(0, item.size);
    // Each download gets a fresh flag, so an earlier cancellation cannot carry over. The worker's
    // shared reference stays valid after endSession resets the member.
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    auto limits = config_.downloadLimits;
    // The announced size replaces the configured byte limit for this transfer.
    limits.maxBytes = item.size;
    std::weak_ptr<int> alive = alive_;
    const auto cancelled = cancelled_;
    GlobalQueue::async([this, alive, item, path, limits, cancelled] {
        const auto progress = [this, alive](qint64 received, qint64 total) {
            MainQueue::async([this, alive, received, total] {
                // Reports still queued when the stage changes are dropped, so late progress does
                // not overwrite a later status.
                if (alive.lock() && stage_ == Stage::downloading) driver_->showProgress(received, total);
            });
        };
        const UpdateTransfer::Result r = UpdateTransfer::download(item.url, path, limits, progress, cancelled);
        MainQueue::async([this, alive, path, r] {
            if (alive.lock()) downloaded(path, r);
        });
    });
}

void UpdateController::downloaded(const QString& path, const UpdateTransfer::Result& result) {
    const UpdateItem item = *item_;
    if (!result.ok) {
        QFile::remove(path);
        // The flag tells a cancellation by the user from a transfer error; both remove the file
        // and go through fail.
        const bool cancelled = cancelled_ && cancelled_->load();
        fail(UpdateError{cancelled ? UpdateError::cancelled : UpdateError::downloadFailed,
                         "The update could not be downloaded: " + result.error, {}, {}},
             tr("The update could not be downloaded."));
        return;
    }
    driver_->showStatus(tr("Verifying update\u2026"));
    // A value here is the reason for refusal. The check has to stay ahead of planInstall, which
    // hands the file on for installation.
    if (const auto problem = UpdateVerify::check(path, item, config_.publicKey)) {
        // A package that is not the signed release is never kept.
        QFile::remove(path);
        fail(UpdateError{UpdateError::damaged, "The update was deleted: " + *problem, {}, {}},
             tr("The update is damaged and was deleted."));
        return;
    }
    stage_ = Stage::installing;
    driver_->showStatus(tr("Installing update\u2026"));
    const UpdateInstall::Plan plan =
        config_.planInstall(
            UpdateInstall::Package{QFileInfo(path).absoluteFilePath(), item.size, item.sha256, item.signature});
    std::weak_ptr<int> alive = alive_;
    UpdateInstall::run(plan, [this, alive, plan, item, path](const UpdateInstall::Outcome& o) {
        if (!alive.lock()) return;
        // Once apt has installed its checked copy, the download is of no more use;
        // for an installer or the user it stays.
        if (o.installed) QFile::remove(path);
        if (!o.error.isEmpty()) {
            fail(UpdateError{UpdateError::installFailed, "The update could not be installed: " + o.error, {}, {}},
                 tr("The update could not be installed."));
            return;
        }
        // The session is ended first, so willFinishSession has run and the stage is idle by the
        // time the window closes and relaunch is called.
        if (o.installed && config_.relaunch) {
            endSession();
            driver_->close();
            config_.relaunch();
            return;
        }
        QString detail;
        if (plan.way == UpdateInstall::Way::apt)
            detail = config_.translate(QStringLiteral("Quorline %@ is installed. Start Quorline again to use it."))
                         .replace(QLatin1String("%@"), item.display);
        else if (plan.way == UpdateInstall::Way::desktopInstaller)
            detail = tr("Your package installer opens the update. Start Quorline again when it has finished.");
        else
            detail = tr("Open the update in this folder with your package manager, then start Quorline again.");
        // The session stays busy until the message is closed. No cycle is reported here, as
        // feedArrived already did so.
        stage_ = Stage::finishing;
        driver_->showMessage(tr("Update ready"), detail, [this] { endSession(); });
    });
}

void UpdateController::fail(UpdateError error, const QString& headline) {
    const UpdateCheckKind kind = kind_;
    if (delegate_.didAbort) delegate_.didAbort(error);
    const auto finish = [this, kind, error] {
        if (delegate_.didFinishUpdateCycle) delegate_.didFinishUpdateCycle(kind, error);
        endSession();
    };
    // Background checks fail silently, but once a download has begun the user has chosen to
    // install and sees the error, whoever started the check. The stage must be tested before it
    // becomes finishing.
    if (userInitiated_ || stage_ == Stage::downloading || stage_ == Stage::installing) {
        stage_ = Stage::finishing;
        driver_->showMessage(headline, error.description, finish);
    } else {
        finish();
    }
}

void UpdateController::endSession() {
    // The guard makes a repeated call harmless, so willFinishSession runs once per session. The
    // hook comes before the reset and still sees a session in progress.
    if (stage_ == Stage::idle) return;
    if (delegate_.willFinishSession) delegate_.willFinishSession();
    stage_ = Stage::idle;
    item_.reset();
    cancelled_.reset();
}

void UpdateController::raiseWindows() { driver_->raise(); }
