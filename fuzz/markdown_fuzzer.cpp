// Markdown cleaning: any text, rendered or not, gives a spoken text whose
// map back to the display stays within both texts.
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/Markdown.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const CleanedText cleaned = Markdown::parse(text, (data[0] & 1) != 0);
    const int spoken = static_cast<int>(cleaned.spoken.size());
    for (const auto& run : cleaned.map)
        if (run.s < 0 || run.d < 0 || run.len < 0 || run.s + run.len > spoken || run.d + run.len > cleaned.display.length())
            std::abort();
    for (int at : {0, spoken / 2, spoken > 0 ? spoken - 1 : 0}) {
        if (const auto range = cleaned.displayRange(TextRange{at, spoken > at ? 1 : 0}))
            if (range->location < 0 || range->end() > cleaned.display.length()) std::abort();
    }
    return 0;
}
