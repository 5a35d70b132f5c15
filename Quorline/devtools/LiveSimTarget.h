#pragma once
// Where --live-sim types: by default the fixture editor, started as a process
// of its own; with --app an application named by its identifier. The
// browsers the check knows get a page holding one empty text area; any other
// application is brought forward when it runs.
#include <QProcess>
#include <QString>
#include <memory>
#include <optional>
#include <sys/types.h>

#include "platform/desktop/DesktopEntry.h"
#include "platform/x11/ClientWindows.h"

class LiveSimTarget {
public:
    explicit LiveSimTarget(std::optional<QString> app);
    ~LiveSimTarget();
    LiveSimTarget(const LiveSimTarget&) = delete;
    LiveSimTarget& operator=(const LiveSimTarget&) = delete;

    // As the report names it: the --app value or the fixture editor's name.
    QString name() const;
    // An --app target: its field may be unreadable.
    bool named() const { return app_.has_value(); }
    // Opens or brings forward the target, then waits up to 10 s for it to
    // be in front. Nothing opens when the system has no such application.
    void open();
    // The process of the window in front when that window is the target's.
    std::optional<pid_t> inFront() const;
    // Ends the fixture editor; an application named with --app stays.
    void close();

    // Starts a fixture editor with the arguments and waits up to 10 s for it
    // to be in front; its pid, or 0 when it did not start.
    static pid_t startEditor(QProcess& process, const QStringList& arguments);
    // The application in front as a name ("Chromium"), or "?".
    static QString frontName();
    // The page a browser target opens, as a data: URL.
    static QString browserPage();

private:
    bool owns(const ClientWindow& window) const;

    std::optional<QString> app_;
    std::optional<DesktopEntry> entry_;
    std::unique_ptr<QProcess> editor_;
};
