/*
 * Builds a throwaway Connect store filled with invented grants, or an empty one with Connect
 * switched off, for the Settings renderings. The grants are minted through the store's own call,
 * with its clock set back for each one, so they carry believable ages without the state file being
 * written by hand. The clock is put back to real time before the sample is handed out. The set of
 * installed apps is separate from the store and only answers path lookups.
 */
#include "devtools/ConnectionsSample.h"

#include <QDir>
#include <QUuid>

#include "connect/ConnectServer.h"

namespace {

// The age is counted back from the moment the sample is built, so the ages shown stay the same
// whenever the rendering is run.
struct SampleGrant {
    QString clientId, identity, name;
    qint64 ageSeconds;
};

std::vector<SampleGrant> sampleGrants() {
    return {
        {"com.fenwixlabs.leafglass", "M2HV6C9PJT:com.fenwixlabs.leafglass", "Leafglass", 240},
        {ConnectServer::ownSafariClientId(), "Q4XW8T2KZL:com.quorline.app.safari", "Safari", 90},
        {"com.fenwixlabs.quorline.zotero", "8LAYR367YV:org.zotero.zotero", "Zotero", 7200},
        // One unsigned client with two grants, three days and five hours old.
        {"com.example.scratchpad", "unverified:com.example.scratchpad", "Scratchpad", 259200},
        {"com.example.scratchpad", "unverified:com.example.scratchpad", "Scratchpad", 18000},
        {"com.draftsmith.mac", "QX7Z3K2M9A:com.draftsmith.mac", "Draftsmith", 93600},
    };
}

}  // namespace

ConnectionsSample ConnectionsSample::make(int kind, const QDateTime& now) {
    ConnectionsSample sample;
    // The random part of the name gives each sample its own folder, so two runs never read each
    // other's state.
    sample.folder =
        QDir::temp().filePath(QStringLiteral("quorline-sample-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // A folder that cannot be made leaves a store that cannot save; the
    // rendering goes on with it in memory.
    QDir().mkpath(sample.folder);
    sample.store = std::make_shared<ConnectStore>(QDir(sample.folder).filePath(QStringLiteral("state.json")));
    if (kind == 1) {
        for (const SampleGrant& g : sampleGrants()) {
            const QDateTime at = now.addSecs(-g.ageSeconds);
            // The store's clock is replaced before each mint. The time is captured by value
            // because the function stays in the store after this loop pass has ended. An age of
            // 93600 seconds, for example, dates the grant 26 hours before `now`.
            sample.store->now = [at] { return at; };
            sample.store->mintGrant(g.clientId, g.identity, g.name);
        }
        sample.installed = {"com.fenwixlabs.leafglass", "md.obsidian",      "org.zotero.zotero",
                            "net.ankiweb.anki",         "com.apple.Safari", "com.google.Chrome"};
    } else {
        // The settings are read, changed and set as a whole, so everything except the switch keeps
        // its current value.
        ConnectSettings settings = sample.store->settings();
        settings.enabled = false;
        sample.store->setSettings(settings);
    }
    // Without this the store would stay at the time of the last grant minted, 26 hours back, and
    // anything it dates later would be wrong.
    sample.store->now = [] { return QDateTime::currentDateTimeUtc(); };
    return sample;
}

// "0" and "2" are whole numbers and pass through, which selects the empty sample. "" and "abc" do
// not parse and give 1, the filled one.
int ConnectionsSample::kindFromOption(const QString& value) {
    bool ok = false;
    const int kind = value.toInt(&ok);
    return ok ? kind : 1;
}

// Looks only at the set and never at the disk. An empty sample therefore has no path for any app.
std::optional<QString> ConnectionsSample::appPath(const QString& bundleId) const {
    if (!installed.count(bundleId)) return std::nullopt;
    return QStringLiteral("/Applications/") + bundleId + QStringLiteral(".app");
}
