#pragma once
// The software-update framework's updater controller: it reads the signed
// release feed, offers a newer release through its user driver (the update
// window), downloads and verifies it and hands it to the system's installer,
// reporting its cycle to the delegate's hooks. Main thread only; transfers
// run on the global queue and report back to the main queue.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "PackageCheck.h"
#include "platform/update/UpdateFeed.h"
#include "platform/update/UpdateInstall.h"
#include "platform/update/UpdateTransfer.h"

class UserDefaults;

struct UpdateError {
    static inline const QString domain = QStringLiteral("QuorlineUpdate");
    enum Code { noUpdate = 1001, feedFailed = 2001, feedInvalid = 2002, downloadFailed = 2003, damaged = 2004,
                installFailed = 2005, cancelled = 2006 };
    int code = 0;
    QString description;
    std::shared_ptr<const UpdateError> underlying;
    // With noUpdate: the newest release the feed offers, when it offers any.
    std::optional<UpdateItem> latestItem;
};

enum class UpdateCheckKind { updates, updatesInBackground, updateInformation };
enum class UpdateChoice { install, skip, dismiss };

// The update window, or a stand-in the checks drive. Main thread.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    // An update to offer: the driver answers once through `choose`.
    virtual void showUpdate(const UpdateItem& item, const QString& running, bool userInitiated,
                            std::function<void(UpdateChoice)> choose) = 0;
    virtual void showProgress(qint64 received, qint64 total) = 0;
    virtual void showStatus(const QString& text) = 0;
    // A closing message (up to date, an error, what to do next); `closed`
    // runs when the user has read it.
    virtual void showMessage(const QString& headline, const QString& detail, std::function<void()> closed) = 0;
    virtual void close() = 0;
    virtual void raise() = 0;
    // Set by the controller: the user looked at the offered update.
    std::function<void()> onAttention;
    // Set by the controller: the user closed the window without choosing.
    std::function<void()> onClosed;
};

class UpdateController {
public:
    static constexpr qint64 defaultMaxPackageBytes = PackageCheck::maxPackageBytes;
    struct Config {
        QByteArray publicKey;   // 32 bytes
        QString feedURL;        // the build's own
        QString runningVersion;
        QString downloadDir;
        std::shared_ptr<UserDefaults> defaults;
        QString architecture = UpdateFeed::architecture();
        UpdateTransfer::Limits feedLimits{20, 30, 4 * 1024 * 1024, 120};
        UpdateTransfer::Limits downloadLimits{20, 60, 0, 3600};
        // The largest package this build takes, whatever the feed says.
        qint64 maxPackageBytes = defaultMaxPackageBytes;
        double scheduledInterval = 24 * 3600;  // between background checks
        double firstScheduledDelay = 60;       // after start, at the earliest
        std::function<QString(const QString&)> translate = [](const QString& s) { return s; };
        std::function<UpdateInstall::Plan(const UpdateInstall::Package&)> planInstall =
            [](const UpdateInstall::Package& p) { return UpdateInstall::plan(p); };
        // After apt has installed the update.
        std::function<void()> relaunch;
    };
    struct Delegate {
        std::function<std::optional<QString>()> feedURL;
        std::function<QSet<QString>()> allowedChannels;
        std::function<void(const UpdateItem&)> didFindValidUpdate;
        std::function<void(const UpdateError&)> didNotFindUpdate;
        std::function<void(const UpdateError&)> didAbort;
        std::function<void(UpdateCheckKind, const std::optional<UpdateError>&)> didFinishUpdateCycle;
        std::function<bool(const UpdateItem&, bool immediateFocus)> shouldShowScheduledUpdate;
        std::function<void(bool handleShowing, const UpdateItem&, bool userInitiated)> willHandleShowingUpdate;
        std::function<void(const UpdateItem&)> userAttention;
        std::function<void()> willFinishSession;
        std::function<void(UpdateChoice, const UpdateItem&, bool userInitiated)> userMadeChoice;
    };

    UpdateController(Config config, Delegate delegate, std::unique_ptr<UpdateUserDriver> driver);
    ~UpdateController();

    // A check the user asked for, with the window: it shows an update, "up
    // to date" or the error. With an update already waiting it brings that
    // one forward.
    void checkForUpdates();
    // A check without any window: only the delegate hears.
    void checkForUpdateInformation();
    // A scheduled check: an update goes to the delegate, which shows it.
    void checkForUpdatesInBackground();

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    bool sessionInProgress() const { return stage_ != Stage::idle; }
    // The feed address in use: the delegate's, else the build's.
    QString feedURL() const;
    void raiseWindows();
    UpdateUserDriver& driver() { return *driver_; }

    static inline const QString automaticKey = QStringLiteral("UpdateFramework.automaticallyChecks");
    static inline const QString lastCheckKey = QStringLiteral("UpdateFramework.lastCheck");
    static inline const QString skippedKey = QStringLiteral("UpdateFramework.skippedVersion");

private:
    enum class Stage { idle, checking, waiting, offered, downloading, installing, finishing };

    void begin(UpdateCheckKind kind);
    void feedArrived(UpdateCheckKind kind, const UpdateTransfer::Result& result);
    void offer(const UpdateItem& item, bool userInitiated);
    void chosen(UpdateChoice choice);
    void download();
    void downloaded(const QString& path, const UpdateTransfer::Result& result);
    void fail(UpdateError error, const QString& headline);
    void endSession();
    void schedule();
    QString tr(const char* text) const { return config_.translate(QString::fromUtf8(text)); }

    Config config_;
    Delegate delegate_;
    std::unique_ptr<UpdateUserDriver> driver_;
    Stage stage_ = Stage::idle;
    UpdateCheckKind kind_ = UpdateCheckKind::updates;
    std::optional<UpdateItem> item_;
    bool userInitiated_ = false;
    QTimer scheduler_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
