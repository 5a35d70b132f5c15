#pragma once
// Where the bridge stands: the browser that started it, the application it
// serves (the install it was started from) and that application's Connect
// folder. Main thread, before the reader thread starts.
#include <optional>
#include <string>

namespace BridgeHost {

struct Browser {
    std::string key;
    std::string name;
    std::optional<std::string> bundleId;
    std::optional<std::string> path;
};

// The browser behind an executable path: the known install paths of the
// family, else key "chromium" named after the executable ("Browser" with no
// path).
Browser browserForExecutable(const std::optional<std::string>& executable);
// The parent process's browser.
Browser spawningBrowser();

// QUORLINE_CONNECT_DIR, else the variant's support folder + "/Connect".
std::string connectDir(const std::optional<std::string>& application);
std::string supportFolderName(const std::optional<std::string>& application);
// QUORLINE_APP_BUNDLE_ID whenever it is set (an empty value too), else the
// containing application's id, else "com.quorline.app".
std::string appBundleId(const std::optional<std::string>& application);
// Letters, digits, "-", "." in at least two non-empty labels.
bool isReverseDNS(const std::string& id);
// The application is known under that id: the install's own program.
bool isInstalled(const std::optional<std::string>& application);
// Executes the application with "--connect", detached from the bridge, no
// shell; true when it was started.
bool launchQuorline(const std::optional<std::string>& application);

}  // namespace BridgeHost
