// The settings decoder: any bytes decode or are refused without a crash,
// and a record that decodes and encodes decodes again to the same record.
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/Prefs.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    int dropped = 0;
    const auto prefs = Prefs::decode(text, &dropped);
    if (!prefs) return 0;
    const auto bytes = prefs->encode();
    if (!bytes) return 0;  // a number JSON cannot hold
    const auto again = Prefs::decode(*bytes);
    if (!again || !(*again == *prefs)) std::abort();
    return 0;
}
