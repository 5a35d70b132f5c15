// The interface driver's command files: any bytes give words or the UTF-8
// refusal without a crash, and no duration outside the sane range is taken
// for a hold of the voice key.
#include <cmath>
#include <cstdlib>

#include "FuzzSupport.h"
#include "devtools/UIDriver.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto words = UIDriver::parseCommand(bytes);
    if (!words) return 0;
    if (words->isEmpty()) std::abort();  // a split always gives one word at least
    for (const QString& word : *words) {
        const auto seconds = UIDriver::holdSeconds(word);
        if (seconds && !(std::isfinite(*seconds) && *seconds > 0 && *seconds <= UIDriver::maxHoldSeconds)) std::abort();
    }
    return 0;
}
