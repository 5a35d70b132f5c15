#pragma once
// A mount namespace of the test's own, in which the install helper runs as
// root as pkexec runs it. The staging place /var/tmp is a fresh tmpfs, and
// either nothing is ever installed, as /usr/bin/apt-get is a stand-in that
// records what reached it (its working folder, arguments and environment,
// and the package's digest, owner and mode and its folder's, and any
// descriptor left open past the standard three), or the real apt and dpkg
// install into /usr, /var and /etc made the jail's own (overlays whose
// changes stay in memory), in a process namespace of its own too, so that
// what a package's scripts stop is only what runs in the jail. None of it is
// seen outside, and it all ends with the jail. Needs root, as the helper
// does. Main thread.
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class HelperJail {
public:
    enum class Installer { standIn, system };
    // Its records and stand-ins go in `folder`.
    explicit HelperJail(const QString& folder, Installer installer = Installer::standIn);
    ~HelperJail();

    // Empty when the jail stands; else why not.
    const QString& problem() const { return problem_; }
    int pid() const { return pid_; }
    // A path as the jail sees it, from outside.
    QString inside(const QString& path) const;
    // What the jail's /var/tmp holds.
    QStringList staging() const;

    struct Run {
        int status = -1;
        QString errors, output;
    };
    // The helper at `program` run in the jail with `arguments` and only the
    // environment `environment`.
    Run run(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment = {}) const;
    // The arguments of /usr/bin/nsenter that run `program` in the jail.
    QStringList entering(const QString& program, const QStringList& arguments = {}) const;
    // The command lines of the processes that run in the jail (system).
    QList<QStringList> processes() const;

    // A program that does what pkexec does, into the jail: it runs its
    // arguments (the program as `inside` names it, or as the jail sees it)
    // from root's home with an environment of its own that names the caller
    // in PKEXEC_UID. `first` is a shell line it runs before.
    QString pkexec(const QString& first = {}) const;
    // How the last program pkexec ran ended (128 + a signal that ended it),
    // or -1 when none did.
    int pkexecStatus() const;

    // What reached apt, as "key=value" lines; empty when apt never ran.
    QStringList aptRecord() const;
    QString aptValue(const QString& key) const;
    void forgetApt() const;
    // Makes the stand-in for apt fail as apt fails on a package it refuses.
    void aptFails(bool fails) const;

private:
    void writeAptStandIn(const QString& path) const;

    QString folder_, problem_;
    Installer installer_;
    std::unique_ptr<QProcess> holder_;
    int pid_ = 0;
};
