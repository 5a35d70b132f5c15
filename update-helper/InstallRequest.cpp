/*
 * Turns the four argument strings into a Request, stopping at the first that does not hold and
 * returning a text about it. The size is converted by hand and capped, while the digest and
 * signature go through PackageCheck's decoders, which also enforce their lengths.
 */
#include "InstallRequest.h"

#include <climits>

namespace InstallRequest {

std::variant<Request, std::string> parse(const std::vector<std::string>& arguments) {
    if (arguments.size() != 4) return std::string("usage: quorline-update-install <package> <size> <sha256> <signature>");
    Request r;
    r.package = arguments[0];
    if (r.package.empty() || r.package[0] != '/') return std::string("the package must be named by an absolute path");
    // PATH_MAX counts the terminating null, so a path of exactly that length is already too long.
    if (r.package.size() >= PATH_MAX || r.package.find('\0') != std::string::npos)
        return std::string("the package's path is not a path");
    const std::string& size = arguments[1];
    // Digits only: no sign, no blank, no base prefix.
    if (size.empty() || size.size() > 18 || size[0] == '0') return std::string("the size is not a positive number");
    std::int64_t n = 0;
    for (const char c : size) {
        if (c < '0' || c > '9') return std::string("the size is not a positive number");
        n = n * 10 + (c - '0');
    }
    if (n > PackageCheck::maxPackageBytes) return std::string("the package is larger than this version takes");
    r.expected.size = n;
    if (!PackageCheck::fromHex(arguments[2], r.expected.sha256))
        return std::string("the SHA-256 digest is not 64 hex digits");
    if (!PackageCheck::fromBase64(arguments[3], r.expected.signature))
        return std::string("the signature is not 64 bytes");
    return r;
}

}  // namespace InstallRequest
