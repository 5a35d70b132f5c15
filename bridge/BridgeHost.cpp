/*
 * Works out from the process's surroundings which browser is the parent, where the Connect folder
 * lies and whether an application can be launched. The optional application path is passed in by
 * the caller and steers the folder name, the bundle id and the install check. Environment
 * variables come before built-in values. Results are not cached, so each answer reflects the
 * environment or /proc at the time of the call.
 */
#include "BridgeHost.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "AppLaunch.h"
#include "BuildVariant.h"
#include "ConnectClient.h"

namespace BridgeHost {

namespace {

// The executable is compared as a whole string with a path whose links are already resolved, so an
// entry must name the final program and not a link to it. The key is not unique: release channels
// of one browser share it.
struct KnownBrowser {
    const char* executable;
    const char* bundleId;
    const char* key;
    const char* name;
};

// The vendors' and Debian's install paths of the browsers' main programs.
constexpr std::array<KnownBrowser, 9> knownBrowsers{{
    {"/opt/google/chrome/chrome", "com.google.Chrome", "chrome", "Google Chrome"},
    {"/opt/google/chrome-beta/chrome", "com.google.Chrome.beta", "chrome", "Google Chrome Beta"},
    {"/opt/google/chrome-unstable/chrome", "com.google.Chrome.dev", "chrome", "Google Chrome Dev"},
    {"/opt/brave.com/brave/brave", "com.brave.Browser", "brave", "Brave"},
    {"/opt/microsoft/msedge/msedge", "com.microsoft.edgemac", "edge", "Microsoft Edge"},
    {"/opt/vivaldi/vivaldi-bin", "com.vivaldi.Vivaldi", "vivaldi", "Vivaldi"},
    {"/usr/lib/chromium/chromium", "org.chromium.Chromium", "chromium", "Chromium"},
    {"/usr/lib/chromium-browser/chromium-browser", "org.chromium.Chromium", "chromium", "Chromium"},
    {"/opt/chrome-for-testing/chrome", "com.google.chrome.for.testing", "chromium", "Chrome for Testing"},
}};

std::optional<std::string> envValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

const std::string buildBundleId = QUORLINE_BUNDLE_ID;

}  // namespace

Browser browserForExecutable(const std::optional<std::string>& executable) {
    // "/" has no file name and would give an empty display name, so it is handled like a missing
    // path.
    if (!executable || executable->empty() || *executable == "/") return {"chromium", "Browser", std::nullopt, std::nullopt};
    for (const KnownBrowser& known : knownBrowsers)
        if (*executable == known.executable) return {known.key, known.name, known.bundleId, *executable};
    // An unlisted path such as "/opt/foo/bar" gets the name "bar" and keeps its path, but has no
    // bundle id.
    return {"chromium", ConnectClient::fileNameOf(*executable), std::nullopt, *executable};
}

Browser spawningBrowser() {
    // If the parent has already exited, getppid names the process that adopted this one, so the
    // answer is only right while the browser is still running.
    return browserForExecutable(ConnectClient::realPath("/proc/" + std::to_string(::getppid()) + "/exe"));
}

std::string supportFolderName(const std::optional<std::string>& application) {
    // The && binds before the ?:, so the development folder needs both an application and the
    // development id.
    return application && buildBundleId == "com.quorline.app.dev" ? "Quorline Dev" : "Quorline";
}

std::string connectDir(const std::optional<std::string>& application) {
    if (const auto dir = envValue("QUORLINE_CONNECT_DIR"); dir && !dir->empty()) return ConnectClient::expandTilde(*dir);
    std::string data;
    // A relative XDG_DATA_HOME is ignored, since it would depend on the working directory. With
    // "/data" and the regular variant the result is "/data/Quorline/Connect".
    if (const auto xdg = envValue("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
        data = *xdg;
    else
        data = ConnectClient::realHome() + "/.local/share";
    return data + "/" + supportFolderName(application) + "/Connect";
}

std::string appBundleId(const std::optional<std::string>& application) {
    // An empty value is kept here, then fails isReverseDNS, and so makes isInstalled false.
    if (const auto id = envValue("QUORLINE_APP_BUNDLE_ID")) return *id;
    if (application) return buildBundleId;
    return "com.quorline.app";
}

bool isReverseDNS(const std::string& id) {
    if (id.empty() || id.size() > 255 || id.front() == '.' || id.back() == '.') return false;
    bool dot = false;
    char previous = 0;
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        // "a..b" fails at its second dot. "quorline" passes every character but is refused at the
        // end for having no dot.
        if (!ok || (c == '.' && previous == '.')) return false;
        dot = dot || c == '.';
        previous = c;
    }
    return dot;
}

bool isInstalled(const std::optional<std::string>& application) {
    const std::string id = appBundleId(application);
    // The id comes from the environment: it names an application only in
    // reverse-DNS form.
    if (!isReverseDNS(id)) return false;
    // An override that differs from the build's id turns the install off, even when the executable
    // exists.
    return application && id == buildBundleId;
}

bool launchQuorline(const std::optional<std::string>& application) {
    // The order matters: isInstalled is false without an application, which keeps the dereference
    // from running on an empty optional.
    return isInstalled(application) && ConnectClient::launchDetached(*application, {"--connect"});
}

}  // namespace BridgeHost
