#pragma once
// The application the bridges belong to, and starting it on this platform:
// the program is executed directly, never through a shell. Any thread: between
// fork and exec the child makes only async-signal-safe calls.
#include <optional>
#include <string>
#include <vector>

namespace ConnectClient {

// The path with every link resolved, or none when it does not exist.
std::optional<std::string> realPath(const std::string& path);
// The last path component.
std::string fileNameOf(const std::string& path);

// The Quorline executable of the install that holds the calling helper
// (bin/Quorline beside libexec/quorline/, or the program beside the helper
// in a build tree), from argument zero with links resolved.
std::optional<std::string> containingApplication(const char* argv0);
// Executes the program with the arguments in a session of its own, detached
// from the caller, standard streams on /dev/null; true when it was started.
bool launchDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace ConnectClient
