#pragma once
// The applications a group's checks stand on, as this desktop records them:
// desktop entries in a data folder of the group's own temporary folder, the
// only folder the entry lookups see while the object lives. The data-folder
// variables it found are put back and its folder removed when it ends, so
// nothing reaches the next group. Main thread only.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/desktop/DesktopEntry.h"

namespace ConnectSelfCheck {

class TestApplications {
public:
    TestApplications();
    ~TestApplications();
    TestApplications(const TestApplications&) = delete;
    TestApplications& operator=(const TestApplications&) = delete;

    // False when the folder could not be made; the lookups then see the
    // group's empty data folders all the same.
    bool ready() const { return !root.isEmpty(); }
    // The folder the entries are written to.
    QString applicationsFolder() const;
    // Writes "<id>.desktop" (Name, Exec and the further lines given) and
    // returns it as the lookups find it by its id; none when they do not.
    std::optional<DesktopEntry> add(const QString& id, const QString& name, const QString& exec,
                                    const QStringList& lines = {});
    // Where "<id>.desktop" is written: the record a check compares with.
    QString pathOf(const QString& id) const;

private:
    QString root;
    std::optional<QByteArray> savedHome;
    std::optional<QByteArray> savedDirs;
};

}  // namespace ConnectSelfCheck
