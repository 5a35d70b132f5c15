#pragma once
// The install helper's staging folders: each run copies the package into a
// fresh folder of its own under a fixed root-owned place, 0700, and holds a
// lock on it for as long as it runs; a run that was killed leaves its folder
// unlocked, and the next run sweeps it away. Main thread of the helper.
#include <optional>
#include <string>

namespace Staging {

inline constexpr const char* prefix = "quorline-update-";

struct Folder {
    std::string path;
    int fd = -1;  // open and locked
};

// Removes the folders under `base` that earlier runs left: this user's own,
// named as ours, and locked by no running helper. The number removed.
int sweep(const std::string& base);

// A fresh locked folder under `base`; none (with `error` set) when none can be made.
std::optional<Folder> make(const std::string& base, std::string& error);

// Removes the folder's files and the folder, and lets go of it.
void remove(Folder& folder);

}  // namespace Staging
