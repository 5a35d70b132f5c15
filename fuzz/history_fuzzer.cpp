// The history list: any bytes decode item by item or are refused without a
// crash, and what decoded encodes and decodes back to the same items.
#include <cstdlib>

#include "FuzzSupport.h"
#include "dictation/HistoryStore.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto items = HistoryStore::decode(text);
    if (!items) return 0;
    int dropped = 0;
    const auto again = HistoryStore::decode(HistoryStore::encode(*items), &dropped);
    if (!again || dropped != 0 || again->size() != items->size()) std::abort();
    for (size_t i = 0; i < items->size(); ++i)
        if ((*again)[i].id != (*items)[i].id || (*again)[i].date != (*items)[i].date) std::abort();
    return 0;
}
