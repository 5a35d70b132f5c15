#pragma once
// The host program's input: one request per line. A line longer than the cap
// is skipped to its end without being kept, so it costs no more memory than
// the cap. One reader per descriptor, on one thread.
#include <cstddef>
#include <string>
#include <vector>

#include "ConnectClient.h"

namespace Safari {

class LineReader {
public:
    static constexpr std::size_t maxLineBytes = 4 * ConnectClient::connectFrameBytes;
    struct Line {
        enum class Kind { text, tooLong, end } kind = Kind::end;
        std::string text;
    };

    explicit LineReader(int fd) : fd_(fd) {}
    // The next line without its line feed; input that ends without one
    // still ends a line.
    Line next();

private:
    bool fill();
    int fd_;
    std::vector<char> buffer_ = std::vector<char>(65536);
    std::size_t at_ = 0, size_ = 0;
};

}  // namespace Safari
