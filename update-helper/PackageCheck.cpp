/*
 * Decides whether an open file is the expected package, and decodes the text forms of the values
 * it is compared with. check goes from cheap to costly: file type and size, then one pass that
 * hashes and optionally copies, then the signature over a mapping. The first step that fails sets
 * the Problem and ends the check, so the signature is looked at only once size and digest agree.
 */
#include "PackageCheck.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace PackageCheck {

namespace {

// A write may take only part of the block, so this goes on from where it stopped. A return of zero
// counts as failure, which keeps the loop from spinning.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// The digest of what `fd` holds from its start, copied to `copyTo` on the way.
bool digest(int fd, int copyTo, std::int64_t limit, std::array<unsigned char, 32>& out, std::int64_t& read,
            bool& copyFailed) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
    std::vector<unsigned char> block(1 << 16);
    read = 0;
    for (;;) {
        // pread takes its own offset, so the read starts at byte zero wherever the descriptor
        // stands, and leaves that position alone.
        const ssize_t n = ::pread(fd, block.data(), block.size(), read);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        read += n;
        // A file that grows while it is read is not the one that was sized.
        if (read > limit) return true;
        if (EVP_DigestUpdate(ctx.get(), block.data(), std::size_t(n)) != 1) return false;
        if (copyTo >= 0 && !writeAll(copyTo, block.data(), std::size_t(n))) {
            // Set only for a failed write, so that check can tell a copy that failed from a
            // package that could not be read.
            copyFailed = true;
            return false;
        }
    }
    unsigned int length = 0;
    return EVP_DigestFinal_ex(ctx.get(), out.data(), &length) == 1 && length == out.size();
}

}  // namespace

const char* debianArchitecture() {
#if defined(__x86_64__)
    return "amd64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "i386";
#elif defined(__arm__)
    return "armhf";
#else
    return "unknown";
#endif
}

// `signature` must point to 64 bytes and `key` to 32. Ed25519 takes the message in one call and
// does its own hashing, hence the null digest and the need for the whole file in one piece. Only a
// result of 1 is a valid signature; zero and negative values both mean no.
bool signatureHolds(const void* message, std::size_t size, const unsigned char* signature, const unsigned char* key) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, 32), &EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature, 64, static_cast<const unsigned char*>(message), size) == 1;
}

Outcome check(int fd, const Expected& expected, int copyTo) {
    Outcome o;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {Problem::unreadable, 0};
    if (!S_ISREG(st.st_mode)) return {Problem::notRegular, 0};
    o.size = st.st_size;
    if (st.st_size != expected.size || expected.size <= 0) {
        o.problem = Problem::size;
        return o;
    }
    std::array<unsigned char, 32> sha{};
    std::int64_t read = 0;
    bool copyFailed = false;
    if (!digest(fd, copyTo, expected.size, sha, read, copyFailed)) {
        o.problem = copyFailed ? Problem::copyFailed : Problem::unreadable;
        return o;
    }
    // Catches a file that grew or shrank after fstat; the size reported becomes the number of
    // bytes read.
    if (read != expected.size) {
        o.size = read;
        o.problem = Problem::size;
        return o;
    }
    if (sha != expected.sha256) {
        o.problem = Problem::digest;
        return o;
    }
    // With a copy, the bytes verified are those that stay behind in it, so later changes to the
    // source do not matter. The mapping starts at offset 0, wherever the writes left the copy's
    // position.
    const int signedFd = copyTo >= 0 ? copyTo : fd;
    void* map = ::mmap(nullptr, std::size_t(expected.size), PROT_READ, MAP_PRIVATE, signedFd, 0);
    if (map == MAP_FAILED) {
        o.problem = Problem::unreadable;
        return o;
    }
    ::madvise(map, std::size_t(expected.size), MADV_SEQUENTIAL);
    const bool holds =
        signatureHolds(map, std::size_t(expected.size), expected.signature.data(), expected.publicKey.data());
    ::munmap(map, std::size_t(expected.size));
    if (!holds) o.problem = Problem::signature;
    return o;
}

template <std::size_t N>
bool fromHex(const std::string& text, std::array<unsigned char, N>& out) {
    if (text.size() != 2 * N) return false;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < N; ++i) {
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // "3f" becomes 3 * 16 + 15 = 63. A bad digit further on leaves `out` partly filled, so it
        // is only of use when the result is true.
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

template <std::size_t N>
bool fromBase64(const std::string& text, std::array<unsigned char, N>& out) {
    // Every three bytes, or part of three, take four characters: 44 for N = 32 and 88 for N = 64.
    const std::size_t padded = (N + 2) / 3 * 4;
    if (text.size() != padded) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') return false;
    // Needs room for the padding's zero bytes too: 64 bytes decode as 66, of which the first N are
    // kept. `out` is untouched on failure.
    std::vector<unsigned char> decoded(padded / 4 * 3 + 1);
    const int n =
        EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (n < int(N)) return false;
    std::memcpy(out.data(), decoded.data(), N);
    return true;
}

// The template bodies live in this file, so other files can link only against the sizes named
// here; a new size needs its own line.
template bool fromHex<32>(const std::string&, std::array<unsigned char, 32>&);
template bool fromBase64<32>(const std::string&, std::array<unsigned char, 32>&);
template bool fromBase64<64>(const std::string&, std::array<unsigned char, 64>&);

}  // namespace PackageCheck
