#pragma once
// A mount namespace of the test's own, in which the install helper runs as
// root as pkexec runs it, and nothing is ever installed: the staging place
// /var/tmp is a fresh tmpfs and /usr/bin/apt-get a stand-in that records
// what reached it (its working folder, arguments and environment, and the
// package's digest, owner and mode and its folder's, and any descriptor left
// open past the standard three). Neither is seen outside. Needs root, as the
// helper does. Main thread.
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class HelperJail {
public:
    // Its records and stand-ins go in `folder`.
    explicit HelperJail(const QString& folder);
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
        QString errors;
    };
    // The helper at `program` run in the jail with `arguments` and only the
    // environment `environment`.
    Run run(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment) const;

    // A program that does what pkexec does, into the jail: it runs its
    // arguments from root's home with an environment of its own that names
    // the caller in PKEXEC_UID. `first` is a shell line it runs before.
    QString pkexec(const QString& first = {}) const;

    // What reached apt, as "key=value" lines; empty when apt never ran.
    QStringList aptRecord() const;
    QString aptValue(const QString& key) const;
    void forgetApt() const;
    // Makes the stand-in for apt fail as apt fails on a package it refuses.
    void aptFails(bool fails) const;

private:
    QString folder_, problem_;
    std::unique_ptr<QProcess> holder_;
    int pid_ = 0;
};
