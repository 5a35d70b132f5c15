#pragma once
// The native-messaging host manifests that let the browser extension start
// the bridge. Only the development variant writes them. Static members only;
// main thread.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "connect/ConnectPaths.h"

namespace BrowserHosts {

struct Browser {
    QString id;
    // The browser's folders under the user's configuration folder; the first
    // that exists receives the manifest. Empty for a browser with no build
    // on this platform.
    QStringList configSubdirs;
    bool operator==(const Browser&) const = default;
};

const std::vector<Browser>& browsers();
std::optional<Browser> browser(const QString& entryId);

// "com.fenwixlabs.quorline.dev" in development builds, "com.fenwixlabs.quorline"
// in release builds.
const QString& hostName();
const QString& chromeStoreId();
const QString& edgeStoreId();
const QStringList& extensionIds();
inline constexpr bool storeListingsLive = false;
// The installed bridge (libexec/quorline beside bin/), else the built one
// beside this executable.
QString helperURL();

bool available();
std::optional<QString> listingURL(const QString& entryId, bool live);

// Every folder that receives the browser's manifest: the development
// override, else each of the browser's configuration folders that exists,
// with "NativeMessagingHosts". None under a test home without the override.
QStringList manifestsDirs(const Browser& browser, const ConnectPaths::Environment& environment,
                          const QString& home);
std::optional<QString> manifestsDir(const Browser& browser, const ConnectPaths::Environment& environment,
                                    const QString& home);
QStringList manifestURLs(const Browser& browser);
std::optional<QString> manifestURL(const Browser& browser);
QByteArray manifest(const QString& executable, const QStringList& extensionIds);
// The path the manifest names: the bridge, or the development wrapper that
// tells it a Connect folder other than the default one. Throws
// ConnectPathError.
QString executable();
QString shellQuote(const QString& text);

bool install(const QString& entryId);
void remove(const QString& entryId);
void refreshInstalled();
bool isOurs(const QString& path);

}  // namespace BrowserHosts
