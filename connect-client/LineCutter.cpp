/*
 * Buffers incoming bytes until a line feed completes a line, then hands the line to a callback. An
 * unfinished tail stays in the cutter for the next read. `pumpLines` drives the cutter from a
 * descriptor and calls `afterRead` once a chunk is fully fed, so a caller can gather lines and
 * pass them on as one batch.
 */
#include "LineCutter.h"

#include <cerrno>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include <vector>

#include "ConnectClient.h"

namespace ConnectClient {

LineCutter::Outcome LineCutter::feed(const char* data, std::size_t size,
                                     const std::function<void(std::string_view, bool)>& onLine) {
    pending_.append(data, size);
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = pending_.find('\n', start);
        if (lf == std::string::npos) break;
        // The line feed counts: 1048575 bytes plus LF still pass, one byte more ends the reading.
        if (lf - start + 1 > connectFrameBytes) return Outcome::tooLarge;
        std::size_t end = lf;
        if (end > start && pending_[end - 1] == '\r') --end;
        // The view points into `pending_`, so it holds only during the callback, and the erase
        // waits until the loop is over.
        const std::string_view line(pending_.data() + start, end - start);
        start = lf + 1;
        if (line.empty()) continue;
        const auto parsed = parseJson(line);
        onLine(line, parsed.is_object());
    }
    pending_.erase(0, start);
    if (pending_.size() >= connectFrameBytes) return Outcome::tooLarge;
    return Outcome::more;
}

bool pumpLines(int fd, LineCutter& cutter, const std::function<void(std::string_view, bool)>& onLine,
               const std::function<void()>& afterRead) {
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (cutter.feed(buffer.data(), static_cast<std::size_t>(n), onLine) == LineCutter::Outcome::tooLarge)
            return true;
        if (afterRead) afterRead();
    }
}

}  // namespace ConnectClient
