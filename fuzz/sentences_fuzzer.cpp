// Sentence splitting: any text splits into sentences that lie inside it, in
// order and without overlap.
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/Splitter.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    qsizetype end = 0;
    for (const auto& sentence : Splitter::sentences(text)) {
        // Each sentence is its own piece of the text, where it says it is.
        if (sentence->offset < end || sentence->offset + sentence->text.size() > text.size()) std::abort();
        if (text.mid(sentence->offset, sentence->text.size()) != sentence->text) std::abort();
        end = sentence->offset + sentence->text.size();
    }
    return 0;
}
