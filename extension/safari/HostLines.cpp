/*
 * Splits a descriptor's input into lines through a fixed buffer that is refilled only once it is
 * used up. A line may span several refills; one over the cap loses its text at once, and its
 * remaining bytes are read only to find its end.
 */
#include "HostLines.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Safari {

LineReader::Line LineReader::next() {
    std::string line;
    bool skipping = false;
    for (;;) {
        // A read error counts as the end of input. An empty line before a line feed is still
        // `text`; only an empty rest here gives `end`.
        if (at_ == size_ && !fill()) {
            if (skipping) return {Line::Kind::tooLong, {}};
            if (!line.empty()) return {Line::Kind::text, std::move(line)};
            return {};
        }
        const char* begin = buffer_.data() + at_;
        const void* lf = std::memchr(begin, '\n', size_ - at_);
        const std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : size_ - at_;
        if (!skipping && line.size() + take > maxLineBytes) {
            skipping = true;
            // The swap releases the memory, where `clear` could keep the capacity.
            std::string().swap(line);
        }
        if (!skipping) line.append(begin, take);
        at_ += take;
        if (lf) {
            ++at_;
            if (skipping) return {Line::Kind::tooLong, {}};
            return {Line::Kind::text, std::move(line)};
        }
    }
}

bool LineReader::fill() {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at_ = 0;
        size_ = static_cast<std::size_t>(n);
        return true;
    }
}

}  // namespace Safari
