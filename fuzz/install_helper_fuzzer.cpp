// The install helper's own parsers (the first byte picks one): its
// arguments, then the package they name checked and copied; the control
// fields dpkg-deb prints for the copy, judged as an update; and two package
// versions (cut at the first NUL), ordered as dpkg orders them.
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "DebianVersion.h"
#include "FuzzSupport.h"
#include "InstallRequest.h"
#include "PackageCheck.h"
#include "PackageFields.h"

QUORLINE_FUZZ_INITIALIZE

namespace {

std::string hex(const unsigned char* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) (out += digits[p[i] >> 4]) += digits[p[i] & 15];
    return out;
}

std::string base64(const unsigned char* p, std::size_t n) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < n; i += 3) {
        const unsigned v = p[i] << 16 | (i + 1 < n ? p[i + 1] << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
        out += table[v >> 18 & 63];
        out += table[v >> 12 & 63];
        out += i + 1 < n ? table[v >> 6 & 63] : '=';
        out += i + 2 < n ? table[v & 63] : '=';
    }
    return out;
}

int memoryFile(std::string_view bytes) {
    const int fd = ::memfd_create("package", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    return fd;
}

// Arguments are NUL-separated; what follows a second run of two NULs is the
// package file.
void arguments(std::string_view input) {
    const std::size_t cut = input.find(std::string_view("\0\0", 2));
    const std::string_view args = input.substr(0, cut), file = cut == std::string_view::npos ? "" : input.substr(cut + 2);
    std::vector<std::string> list;
    for (std::size_t at = 0;;) {
        const std::size_t end = args.find('\0', at);
        list.emplace_back(args.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    const auto parsed = InstallRequest::parse(list);
    if (const std::string* problem = std::get_if<std::string>(&parsed)) {
        if (problem->empty()) std::abort();
        return;
    }
    const auto& r = std::get<InstallRequest::Request>(parsed);
    if (r.package.empty() || r.package[0] != '/') std::abort();
    if (r.expected.size <= 0 || r.expected.size > PackageCheck::maxPackageBytes) std::abort();
    // What was read writes back as the same request.
    const auto again = InstallRequest::parse(
        {r.package, std::to_string(r.expected.size), hex(r.expected.sha256.data(), 32), base64(r.expected.signature.data(), 64)});
    const auto* same = std::get_if<InstallRequest::Request>(&again);
    if (!same || same->expected.size != r.expected.size || same->expected.sha256 != r.expected.sha256 ||
        same->expected.signature != r.expected.signature)
        std::abort();
    // The named package, checked and copied: a copy is all of it, or the
    // check says why not.
    PackageCheck::Expected e = r.expected;
    std::memcpy(e.publicKey.data(), e.sha256.data(), 32);
    const int in = memoryFile(file), out = ::memfd_create("copy", MFD_CLOEXEC);
    const PackageCheck::Outcome o = PackageCheck::check(in, e, out);
    using P = PackageCheck::Problem;
    if (o.problem == P::none || o.problem == P::signature) {
        std::vector<char> copy(file.size() + 1);
        if (::pread(out, copy.data(), copy.size(), 0) != ssize_t(file.size()) ||
            std::memcmp(copy.data(), file.data(), file.size()) != 0)
            std::abort();
    }
    ::close(in);
    ::close(out);
}

void fields(std::string_view input) {
    const auto f = PackageFields::parse(input);
    if (!f) return;
    if (f->package.empty() || f->version.empty() || f->architecture.empty()) std::abort();
    const auto refusal = PackageFields::refusal(*f, "quorline", "amd64", "0.1.0");
    if (refusal && refusal->empty()) std::abort();
}

int sign(int v) { return (v > 0) - (v < 0); }

void versions(std::string_view input) {
    const std::size_t cut = input.find('\0');
    const auto a = DebianVersion::parse(std::string(input.substr(0, cut)));
    const auto b = DebianVersion::parse(cut == std::string_view::npos ? std::string() : std::string(input.substr(cut + 1)));
    if (a && DebianVersion::compare(*a, *a) != 0) std::abort();
    if (a && b && sign(DebianVersion::compare(*a, *b)) != -sign(DebianVersion::compare(*b, *a))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view rest = FuzzSupport::bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: arguments(rest); break;
    case 1: fields(rest); break;
    default: versions(rest); break;
    }
    return 0;
}
