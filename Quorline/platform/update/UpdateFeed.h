#pragma once
// The release feed: a JSON document listing the releases a build may update
// to. Any thread.
//
//   {"releases": [{"version": "0.2.0", "display": "0.2", "notes": "...",
//     "url": "https://.../quorline_0.2.0_amd64.deb", "size": 123456,
//     "sha256": "<hex>", "signature": "<base64 Ed25519 over the file>",
//     "channel": "beta", "architecture": "amd64"}]}
//
// "display", "notes", "channel" (none: the default channel) and
// "architecture" (none: any) may be left out.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

struct UpdateItem {
    QString version;  // compared on
    QString display;  // shown; the version when the feed gives none
    QString notes;    // release notes, Markdown
    QString url;      // https only
    qint64 size = 0;
    QByteArray sha256;     // 32 bytes
    QByteArray signature;  // 64 bytes
    QString channel;       // empty: the default channel
    QString architecture;  // empty: every architecture
    bool operator==(const UpdateItem&) const = default;
};

namespace UpdateFeed {

// The releases, or a text saying what is wrong with the document. An entry
// with a missing or malformed field makes the whole feed invalid, so that a
// broken feed is reported rather than half read.
std::variant<std::vector<UpdateItem>, QString> parse(const QByteArray& document);

// The Debian architecture this build runs on ("amd64", "arm64", ...).
QString architecture();

// The newest release on an allowed channel (the default channel always is),
// for any architecture; and the newest of those this machine can install
// over the `installed` version: one the install helper, which goes by dpkg's
// order, judges newer or not as this feed's order does.
std::optional<UpdateItem> newest(const std::vector<UpdateItem>& items, const QSet<QString>& channels);
std::optional<UpdateItem> newestInstallable(const std::vector<UpdateItem>& items, const QSet<QString>& channels,
                                            const QString& architecture, const QString& installed);

}  // namespace UpdateFeed
