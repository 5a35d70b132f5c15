#pragma once
// What every fuzz target shares: a private test home, set before anything
// reads it, so no input can reach the user's own settings or logs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace FuzzSupport {

inline void useTestHome() {
    if (std::getenv("QUORLINE_TEST_HOME")) return;
    std::string folder = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                         "/quorline-fuzz-XXXXXX";
    if (::mkdtemp(folder.data())) ::setenv("QUORLINE_TEST_HOME", folder.c_str(), 1);
}

inline std::string_view bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace FuzzSupport

// The test home is made before the first input.
#define QUORLINE_FUZZ_INITIALIZE                                            \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                   \
        FuzzSupport::useTestHome();                                        \
        return 0;                                                          \
    }
