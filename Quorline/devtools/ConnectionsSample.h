#pragma once
// The example apps and grants the Settings renderings show in the
// Connections tab, in a Connect store of their own: a fresh "state.json" in a
// new temporary folder, so a rendering (and the setup walk) never touches the
// user's real Connect state. Kind 1 holds six grants of five apps, minted at
// their own past dates, and six apps counted as installed; any other kind is
// empty with Connect switched off. Main thread.
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <set>

#include "connect/ConnectStore.h"

struct ConnectionsSample {
    QString folder;
    std::shared_ptr<ConnectStore> store;
    std::set<QString> installed;

    // `now` is the moment the sample is built; the grants are dated before it.
    static ConnectionsSample make(int kind, const QDateTime& now = QDateTime::currentDateTimeUtc());
    // The kind an option names: the whole number after "connect-sample=", 1
    // when that is not a whole number.
    static int kindFromOption(const QString& value);
    // Where an app of the installed set is said to live
    // ("/Applications/<id>.app"), so the listed apps show as installed on any
    // machine; none for any other app.
    std::optional<QString> appPath(const QString& bundleId) const;
};
