// A second launch's request as the running instance receives it: any bytes
// decode or are refused without a crash, and a decoded request encodes and
// decodes back to the same arguments.
#include <cstdlib>

#include "FuzzSupport.h"
#include "shell/app/SecondLaunch.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto request = SecondLaunch::decode(bytes);
    if (!request) return 0;
    const auto again = SecondLaunch::decode(request->encode());
    if (!again || again->arguments != request->arguments || again->input.text != request->input.text) std::abort();
    return 0;
}
