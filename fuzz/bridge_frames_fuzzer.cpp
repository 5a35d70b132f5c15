// The browser bridge's two parsers: a browser message becomes at most one
// Connect line (one line, within the frame limit), and the application's
// bytes are cut into lines within the limit, whatever they hold.
#include <cstdlib>

#include "ConnectClient.h"
#include "FuzzSupport.h"
#include "LineCutter.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = FuzzSupport::bytes(data, size);
    const ConnectClient::Stamp stamp{"com.example.fuzz", "Fuzz", std::nullopt};
    if (const auto line = ConnectClient::ndjsonLine(bytes, stamp)) {
        const std::string& text = line->first;
        if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1) std::abort();
        if (!ConnectClient::parseJson(std::string_view(text).substr(0, text.size() - 1)).is_object()) std::abort();
    }
    ConnectClient::LineCutter cutter;
    // In two pieces, as reads split them.
    const size_t half = size / 2;
    for (const std::string_view piece : {bytes.substr(0, half), bytes.substr(half)}) {
        const auto outcome = cutter.feed(piece.data(), piece.size(), [](std::string_view line, bool) {
            if (line.size() >= ConnectClient::connectFrameBytes || line.find('\n') != std::string_view::npos) std::abort();
        });
        if (outcome == ConnectClient::LineCutter::Outcome::tooLarge) break;
    }
    return 0;
}
