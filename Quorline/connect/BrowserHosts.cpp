/*
 * Registers the app's helper program with Chromium-type browsers by writing native messaging
 * manifests into their config folders. A browser row leads to its folders, those to manifest
 * files, and writeManifests fills each with the helper's path and the extension ids allowed to
 * start it. isOurs recognises a manifest by its host name and guards both removing and refreshing,
 * so files of other programs stay untouched. In the release variant available() is false, so
 * install and refreshInstalled do nothing there, while remove still works.
 */
#include "connect/BrowserHosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>

#include "core/Constants.h"
#include "core/Log.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/BoundedRead.h"
#include "platform/files/Bundle.h"
#include "platform/files/Folders.h"

namespace BrowserHosts {

namespace {

// With the home "/home/u", "~/x" becomes "/home/u/x"; mid(1) keeps the slash. A form such as
// "~other/x" is returned unchanged.
QString expandTilde(const QString& path, const QString& home) {
    if (path == "~") return home;
    if (path.startsWith("~/")) return home + path.mid(1);
    return path;
}

// A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask: "/data/cfg" is used as it is, while
// "cfg" gives the .config folder in the home.
QString configRoot(const ConnectPaths::Environment& environment, const QString& home) {
    const QString xdg = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (!xdg.isEmpty() && xdg.startsWith('/')) return QDir::cleanPath(xdg);
    return QDir::cleanPath(home + "/.config");
}

QString manifestFileName() { return hostName() + ".json"; }

// The folder that applies with no override in the environment, since an empty one is passed;
// executable() compares the folder in use with it.
QString defaultConnectDir() {
    return ConnectPaths::resolveDir({}, Folders::applicationSupport() + "/Quorline" + kVariantSuffix());
}

void writeFailed(const QString& key, const QString& why) {
    Log::connect("browser host for " + key + " not written: " + why);
}

}  // namespace

// Each row holds an id and the browser's folders below the config root. A row without folders is
// still a known id, but it has no manifest files, so install returns false for it.
const std::vector<Browser>& browsers() {
    static const std::vector<Browser> rows{
        {"chrome", {"google-chrome", "chromium"}},
        {"brave", {"BraveSoftware/Brave-Browser"}},
        {"edge", {"microsoft-edge"}},
        {"vivaldi", {"vivaldi"}},
        {"arc", {}},
    };
    return rows;
}

std::optional<Browser> browser(const QString& entryId) {
    for (const Browser& b : browsers())
        if (b.id == entryId) return b;
    return std::nullopt;
}

// Names the manifest file, fills its "name" field and is what isOurs compares. The two variants
// have different names, so their manifests can lie side by side, and neither takes the other's for
// its own.
const QString& hostName() {
    static const QString name =
        kIsReleaseVariant() ? QStringLiteral("com.fenwixlabs.quorline") : QStringLiteral("com.fenwixlabs.quorline.dev");
    return name;
}

const QString& chromeStoreId() {
    static const QString id = QStringLiteral("kcbmhogjdafnlepikcbmhogjdafnlepi");
    return id;
}

const QString& edgeStoreId() {
    static const QString id = QStringLiteral("nmalpgdecjohbkifnmalpgdecjohbkif");
    return id;
}

const QStringList& extensionIds() {
    static const QStringList ids = kIsReleaseVariant() ? QStringList{chromeStoreId(), edgeStoreId()}
                                                       : QStringList{QStringLiteral("pobnclkgjihdfeampobnclkgjihdfeam")};
    return ids;
}

QString helperURL() { return Bundle::helperPath(QStringLiteral("quorline-browser-bridge")); }

// The helper must be there and executable before a manifest may point to it; install and
// refreshInstalled ask this first.
bool available() {
    if (kIsReleaseVariant()) return false;
    const QFileInfo helper(helperURL());
    return helper.isFile() && helper.isExecutable();
}

// None unless the listing is live and the id is known. Only "edge" has its own store page; the
// other ids, also those without config folders, get the Chrome Web Store page.
std::optional<QString> listingURL(const QString& entryId, bool live) {
    if (!live || !browser(entryId)) return std::nullopt;
    if (entryId == "edge") return "https://microsoftedge.microsoft.com/addons/detail/" + edgeStoreId();
    return "https://chromewebstore.google.com/detail/" + chromeStoreId();
}

// The environment and home are passed in, so the result depends on them and on the folders that
// exist on disk. A row without config folders gives an empty list before any override is looked
// at.
QStringList manifestsDirs(const Browser& browser, const ConnectPaths::Environment& environment, const QString& home) {
    if (browser.configSubdirs.isEmpty()) return {};
    if (!kIsReleaseVariant()) {
        // Outside the release variant the override replaces the whole list with this one folder,
        // without the NativeMessagingHosts part and whether or not it exists.
        const QString override = environment.value(QStringLiteral("QUORLINE_BROWSER_HOSTS_DIR"));
        if (!override.isEmpty()) return {QDir::cleanPath(expandTilde(override, home))};
        // Without an override, a test home gives no folders, so nothing below the config root is
        // looked up or written.
        if (kTestHome()) return {};
    }
    QStringList dirs;
    const QString root = configRoot(environment, home);
    for (const QString& sub : browser.configSubdirs) {
        const QString folder = root + "/" + sub;
        // Only browsers whose config folder exists are listed, so none is created for a browser
        // that was never set up. With just the chromium folder present, "chrome" gives one entry.
        // The NativeMessagingHosts part may still be missing; writeManifests creates it.
        if (QFileInfo(folder).isDir()) dirs << folder + "/NativeMessagingHosts";
    }
    return dirs;
}

std::optional<QString> manifestsDir(const Browser& browser, const ConnectPaths::Environment& environment,
                                    const QString& home) {
    const QStringList dirs = manifestsDirs(browser, environment, home);
    if (dirs.isEmpty()) return std::nullopt;
    return dirs.first();
}

// Uses the environment and home of the running process, so the list can change between calls as
// browsers come and go.
QStringList manifestURLs(const Browser& browser) {
    QStringList files;
    for (const QString& dir : manifestsDirs(browser, ConnectPaths::processEnvironment(), ConnectPaths::realHome()))
        files << dir + "/" + manifestFileName();
    return files;
}

std::optional<QString> manifestURL(const Browser& browser) {
    const QStringList files = manifestURLs(browser);
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}

// The browser compares "allowed_origins" with the extension's full origin, so the scheme and the
// closing slash are both required. On Linux "path" must be absolute.
QByteArray manifest(const QString& executable, const QStringList& extensionIds) {
    nlohmann::json origins = nlohmann::json::array();
    for (const QString& id : extensionIds) origins.push_back(("chrome-extension://" + id + "/").toStdString());
    const nlohmann::json object{
        {"allowed_origins", origins},
        {"description", "Quorline browser bridge (Quorline Connect)"},
        {"name", hostName().toStdString()},
        {"path", executable.toStdString()},
        {"type", "stdio"},
    };
    // nlohmann writes sorted keys and never escapes "/".
    return QByteArray::fromStdString(object.dump(2));
}

// Inside single quotes the shell leaves all characters alone but the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
QString shellQuote(const QString& text) {
    QString quoted = text;
    quoted.replace('\'', QStringLiteral("'\\''"));
    return "'" + quoted + "'";
}

// Gives the path for the manifest and may write a file on the way. A manifest can name a program
// but no environment, so a connect folder other than the default needs a small script that exports
// it and then starts the bridge. Failures are thrown as ConnectPathError, which writeManifests
// catches.
QString executable() {
    const QString bridge = helperURL();
    const QString connectDir = QDir::cleanPath(ConnectPaths::dir());
    if (kIsReleaseVariant() || connectDir == QDir::cleanPath(defaultConnectDir())) return bridge;

    const QString folder = kSupportDir() + "/BrowserBridge";
    ConnectPaths::ensureDirectory(folder);
    const QString script = folder + "/quorline-browser-bridge-dev";
    // exec replaces the shell, so the bridge itself holds the stdin and stdout the browser talks
    // over, and "$@" hands on the browser's arguments.
    const QString content = "#!/bin/sh\nexport QUORLINE_CONNECT_DIR=" + shellQuote(connectDir) + "\nexec " +
                            shellQuote(bridge) + " \"$@\"\n";
    ConnectPaths::writeAtomically(content.toUtf8(), script);
    // A script that cannot run would leave the browser with a manifest
    // naming nothing it can start: that is a failed write.
    if (::chmod(QFile::encodeName(script).constData(), 0700) != 0)
        throw ConnectPathError("chmod " + script, errno);
    return script;
}

namespace {

// Writes the manifest into each of the files; false at the first failure.
bool writeManifests(const QString& entryId, const QStringList& files) {
    // Leaves before executable() is called, so no script is written when there is no manifest to
    // name it.
    if (files.isEmpty()) return false;
    QString path;
    try {
        path = executable();
    } catch (const ConnectPathError& error) {
        writeFailed(entryId, error.description());
        return false;
    }
    // The bytes are built once, so the files of one browser are identical. After a failure the
    // files already written stay.
    const QByteArray data = manifest(path, extensionIds());
    for (const QString& file : files) {
        const QString folder = QFileInfo(file).absolutePath();
        if (!QDir().mkpath(folder)) {
            writeFailed(entryId, "could not create " + folder);
            return false;
        }
        // An empty string from the write means success; otherwise it holds the reason, which is
        // logged.
        if (const QString why = AtomicFile::write(file, data); !why.isEmpty()) {
            writeFailed(entryId, why);
            return false;
        }
    }
    Log::connect("browser host written for " + entryId);
    return true;
}

}  // namespace

bool install(const QString& entryId) {
    if (kIsReleaseVariant() || !available()) return false;
    const auto row = browser(entryId);
    if (!row) return false;
    return writeManifests(entryId, manifestURLs(*row));
}

// Does not ask available(), so manifests can still be removed when the helper is gone.
void remove(const QString& entryId) {
    const auto row = browser(entryId);
    if (!row) return;
    bool removed = false;
    for (const QString& file : manifestURLs(*row)) {
        if (!isOurs(file)) continue;
        QFile::remove(file);
        removed = true;
    }
    if (removed) Log::connect("browser host removed for " + entryId);
}

// Brings existing manifests up to date, for instance when the helper's path has changed. A failure
// for one browser is logged and the loop goes on with the next.
void refreshInstalled() {
    if (kIsReleaseVariant() || !available()) return;
    for (const Browser& row : browsers()) {
        QStringList ours = manifestURLs(row);
        ours.erase(std::remove_if(ours.begin(), ours.end(), [](const QString& f) { return !isOurs(f); }), ours.end());
        // Only manifests that are already ours are rewritten; none is created.
        if (!ours.isEmpty()) writeManifests(row.id, ours);
    }
}

// Compares the name only, not the path, so a manifest that points to an old location still counts
// as ours and can be refreshed or removed.
bool isOurs(const QString& path) {
    // A manifest is small; whatever else is at the path is not ours.
    const auto bytes = BoundedRead::regularFile(path, 1 << 20);
    if (!bytes) return false;
    // With exceptions switched off, broken JSON gives a discarded value, which is not an object
    // and so ends in false.
    const nlohmann::json parsed = nlohmann::json::parse(bytes->toStdString(), nullptr, false);
    if (!parsed.is_object()) return false;
    const auto name = parsed.find("name");
    // The type is checked before get, which would throw on a name that is not a string.
    return name != parsed.end() && name->is_string() && QString::fromStdString(name->get<std::string>()) == hostName();
}

}  // namespace BrowserHosts
