// The Safari host program's input: lines of any bytes are cut within the cap
// (a longer one reported, not kept), and each line's envelope parses or is
// refused without a crash, however deep it nests.
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "ConnectClient.h"
#include "FuzzSupport.h"
#include "HostLines.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ::memfd_create("host-lines", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    ::lseek(fd, 0, SEEK_SET);
    Safari::LineReader reader(fd);
    size_t lines = 0;
    for (;;) {
        const auto line = reader.next();
        if (line.kind == Safari::LineReader::Line::Kind::end) break;
        if (++lines > size + 1) std::abort();  // every line consumes input
        if (line.text.size() > Safari::LineReader::maxLineBytes) std::abort();
        const auto envelope = ConnectClient::parseJson(line.text);
        if (envelope.is_object()) {
            if (const auto it = envelope.find("message"); it != envelope.end() && it->is_object())
                (void)it->find("type");
        }
    }
    ::close(fd);
    return 0;
}
