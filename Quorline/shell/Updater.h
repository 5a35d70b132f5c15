#pragma once
// The process-wide update wrapper: it creates the update framework's
// controller when the build carries a public signing key, answers the
// framework's hooks, keeps the waiting-update record and decides when the
// update window may come forward (never while the user dictates, a take is
// settled or the application reads aloud). Main thread only.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "shell/UpdateIndicator.h"

class UpdateController;
struct UpdateError;
struct UpdateItem;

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
    // The channels besides the default one that this build takes.
    static QSet<QString> allowedChannels(const QString& buildChannel);

    void start();
    // Tests: arms the updater on a key and feed of their own (a build carries
    // none) with a stand-in for the installer's command.
    struct TestSetup {
        QByteArray publicKey;
        QString feedURL;
        QString downloadDir;
        QString pkexec;  // the program run in pkexec's place
        QString helper;  // an install helper built with that key; none: the build's own
    };
    void armForTests(const TestSetup& setup);
    void checkForUpdates();
    void checkForUpdatesQuietly();
    void checkForUpdatesInBackground();
    bool automaticallyChecks() const;
    void setAutomaticallyChecks(bool on);
    void showPendingUpdate();

    bool isAvailable() const { return controller_ != nullptr; }
    bool isFake() const { return isFake_; }
    const UpdateIndicator& indicator() const { return indicator_; }
    void setIndicator(const UpdateIndicator& value);

    std::function<void(const QString&)> onCheckResult;
    std::function<Activity()> activity;

private:
    Updater();
    ~Updater();
    void arm(const QByteArray& key, const QString& feed, const QString& downloadDir, const QString& pkexec,
             const QString& helper, bool relaunches);
    void openAlertWhenIdle(double seconds);
    void openAlertIfIdle(bool waited, int quiet);
    void presentUpdateWhenIdle(int attempt);
    void showFakeUpdate(const QString& version);
    void raiseUpdateWindows();
    void feedHasNoUpdate(const UpdateError& error);

    // The framework's hooks.
    void found(const UpdateItem& item);
    void noUpdate(const UpdateError& error);
    void aborted(const UpdateError& error);
    void cycleFinished();
    void willShow(bool handleShowing, const UpdateItem& item, bool userInitiated);

    std::unique_ptr<UpdateController> controller_;
    UpdateIndicator indicator_;
    bool isFake_ = false;
    bool alertHeld_ = false;
    bool probing_ = false;
    bool escalateWhenSessionEnds_ = false;
};
