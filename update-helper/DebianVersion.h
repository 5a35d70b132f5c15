#pragma once
// Debian package versions ("[epoch:]upstream[-revision]") and their order,
// as dpkg compares them: "0.2.0" is newer than "0.1.9", "1.0~rc1" older than
// "1.0", an epoch outranks everything after it. Any thread.
#include <optional>
#include <string>

namespace DebianVersion {

struct Parts {
    unsigned long epoch = 0;
    std::string upstream, revision;
};

// The parts of a well-formed version; none for anything dpkg would refuse.
std::optional<Parts> parse(const std::string& version);

// Below zero when `a` is older than `b`, zero when equal, above when newer.
int compare(const Parts& a, const Parts& b);

}  // namespace DebianVersion
