#pragma once
// Cuts what the application sends into lines: LF-terminated, one CR before
// the LF dropped, empty lines skipped, nothing over the Connect frame limit.
// One cutter belongs to the one thread that reads its socket.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ConnectClient {

class LineCutter {
public:
    enum class Outcome { more, tooLarge };
    // Appends the bytes and hands every complete line (without CR and LF) to
    // `onLine`, with whether it parses as a JSON object. tooLarge: a line or
    // the unterminated rest reached the limit; the reading must end.
    Outcome feed(const char* data, std::size_t size,
                 const std::function<void(std::string_view line, bool isObject)>& onLine);

private:
    std::string pending_;
};

// Reads the socket into one 64 KiB buffer until the end of the stream, an
// error or a line over the limit, feeding a cutter. True when the reading
// ended for a line over the limit.
bool pumpLines(int fd, LineCutter& cutter, const std::function<void(std::string_view, bool)>& onLine,
               const std::function<void()>& afterRead = {});

}  // namespace ConnectClient
