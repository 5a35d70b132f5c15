#pragma once
// What the install helper is asked to do, read from its arguments:
//
//   quorline-update-install <package> <size> <sha256 hex> <signature base64>
//
// The key the signature is checked with is the build's own, never one the
// caller names. Any thread.
#include <string>
#include <variant>
#include <vector>

#include "PackageCheck.h"

namespace InstallRequest {

struct Request {
    std::string package;  // an absolute path
    PackageCheck::Expected expected;  // its public key left for the caller to fill
};

// The request, or a text saying what is wrong with the arguments (after the
// program's own name).
std::variant<Request, std::string> parse(const std::vector<std::string>& arguments);

}  // namespace InstallRequest
