#include "platform/files/BoundedRead.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BoundedRead {

std::optional<QByteArray> regularFile(const QString& path, qint64 limit) {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte past the limit tells a file that grew from one that fits.
    QByteArray data;
    data.resize(static_cast<qsizetype>(std::min<qint64>(std::max<qint64>(st.st_size, 0), limit) + 1));
    qint64 got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        got += n;
        if (got == data.size() && got <= limit) data.resize(static_cast<qsizetype>(std::min(limit + 1, got * 2)));
    }
    ::close(fd);
    if (got > limit) return std::nullopt;
    data.truncate(static_cast<qsizetype>(got));
    return data;
}

}  // namespace BoundedRead
