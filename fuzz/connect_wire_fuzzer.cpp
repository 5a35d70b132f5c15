// libFuzzer entry for the Connect wire: the bytes go through the framer in
// pieces the input chooses, every line it yields through the decoder, and
// every message that decodes must encode and decode back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "connect/ConnectWire.h"
#include "connect/NDJSONFramer.h"
#include "FuzzSupport.h"

namespace {

void checkLine(const QByteArray& line) {
    ConnectMessage message;
    try {
        message = ConnectWire::decode(line);
    } catch (const ConnectWire::CodingError&) {
        return;
    }
    // A decoded message holds no NaN or infinity, so it always encodes.
    const ConnectMessage again = ConnectWire::decode(ConnectWire::encode(message));
    if (!(again == message)) std::abort();
}

}  // namespace

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the frame limit (small ones reach its edges) and
    // the size of the pieces the rest arrives in.
    const qint64 limit = (data[0] & 0x80) ? ConnectWire::minimumMaxFrameBytes : 16 + (data[0] & 0x3f) * 8;
    const size_t piece = 1 + (data[0] & 0x0f) * 7;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    checkLine(rest);
    NDJSONFramer framer(limit);
    for (qsizetype at = 0; at < rest.size(); at += static_cast<qsizetype>(piece)) {
        try {
            for (const QByteArray& line : framer.push(rest.mid(at, static_cast<qsizetype>(piece)))) {
                if (line.size() + 1 > limit) std::abort();  // the framer let an oversized line through
                checkLine(line);
            }
        } catch (const NDJSONFramer::FrameTooLarge&) {
            framer = NDJSONFramer(limit);  // the owner would end the conversation here
        }
    }
    return 0;
}
