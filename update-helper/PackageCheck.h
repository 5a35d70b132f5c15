#pragma once
// Checks a package file against its release: its size, its SHA-256 digest
// and the Ed25519 signature over the whole file. The digest is taken while
// the file streams past in small blocks (optionally copied elsewhere on the
// way); the signature, which covers the whole message, is checked over a
// read-only mapping of the file, so no copy of the package is held in
// memory. Shared by the application and its privileged install helper.
// Any thread.
#include <array>
#include <cstdint>
#include <string>

namespace PackageCheck {

// The largest package this build takes, in the application and its helper
// alike, whatever a feed or a caller says.
inline constexpr std::int64_t maxPackageBytes = std::int64_t(512) * 1024 * 1024;

// The Debian architecture this build runs on ("amd64", "arm64", ...).
const char* debianArchitecture();

struct Expected {
    std::int64_t size = 0;
    std::array<unsigned char, 32> sha256{};
    std::array<unsigned char, 64> signature{};
    std::array<unsigned char, 32> publicKey{};
};

enum class Problem { none, unreadable, notRegular, size, digest, signature, copyFailed };

struct Outcome {
    Problem problem = Problem::none;
    std::int64_t size = 0;  // the file's size as found
};

// Checks the open file `fd` from its start. With `copyTo` (a file open for
// reading and writing, empty) every byte read is written there too and the
// signature is checked over the copy: what passes is what the copy holds.
Outcome check(int fd, const Expected& expected, int copyTo = -1);

// Ed25519 over `size` bytes at `message`.
bool signatureHolds(const void* message, std::size_t size, const unsigned char* signature, const unsigned char* key);

// Lower-case or upper-case hex of exactly out.size() bytes; false otherwise.
template <std::size_t N>
bool fromHex(const std::string& text, std::array<unsigned char, N>& out);
// Standard base64 (with its padding) of exactly out.size() bytes.
template <std::size_t N>
bool fromBase64(const std::string& text, std::array<unsigned char, N>& out);

}  // namespace PackageCheck
