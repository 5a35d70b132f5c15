#pragma once
// The browser's side of the bridge: native messages (a 32-bit length in
// native byte order, then UTF-8 JSON) on standard input and output. Input is
// read on the main thread only; output may be sent from either thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace NativeMessaging {

inline constexpr std::size_t toBrowserBytes = 1048576;
inline constexpr std::uint32_t fromBrowserHardBytes = 67108864;

struct Inbound {
    enum class Kind { message, tooLarge, end };
    Kind kind = Kind::end;
    std::string bytes;        // message
    std::uint32_t length = 0;  // tooLarge: the announced length
};

// One message from standard input; lengths from the frame limit up to the
// hard limit are skipped unread, larger ones end the input.
Inbound readBrowserMessage();
// Length and bytes under the standard-output lock. Refuses (false, a debug
// line) anything over 1 MiB.
bool sendToBrowser(std::string_view bytes);

void setDebug(bool on);
bool debug();
// "quorline-bridge: <text>" on standard error when the debug log is on.
void logLine(const std::string& text);

}  // namespace NativeMessaging

// The text is built only when the debug log is on.
#define BRIDGE_LOG(expr)                                         \
    do {                                                         \
        if (NativeMessaging::debug()) NativeMessaging::logLine(expr); \
    } while (0)
