#include "connect/NDJSONFramer.h"

#include <cstring>

NDJSONFramer::NDJSONFramer(qint64 maxFrameBytes) : maxFrameBytes_(maxFrameBytes) {}

std::vector<QByteArray> NDJSONFramer::push(const QByteArray& bytes) {
    buffer.append(bytes);
    std::vector<QByteArray> frames;
    const char* data = buffer.constData();
    const qsizetype size = buffer.size();
    qsizetype lineStart = 0;
    qsizetype from = scanned;
    while (from < size) {
        const void* hit = std::memchr(data + from, '\n', static_cast<size_t>(size - from));
        if (!hit) break;
        qsizetype lf = static_cast<const char*>(hit) - data;
        qsizetype length = lf - lineStart;
        // The limit counts the LF, and a CR before it.
        if (length + 1 > maxFrameBytes_) throw FrameTooLarge(maxFrameBytes_);
        if (length > 0 && data[lf - 1] == '\r') --length;
        if (length > 0) frames.emplace_back(data + lineStart, length);
        lineStart = lf + 1;
        from = lf + 1;
    }
    if (lineStart > 0) buffer.remove(0, lineStart);
    scanned = buffer.size();
    // Such a rest could only become a line over the limit: refuse it now.
    if (buffer.size() >= maxFrameBytes_) throw FrameTooLarge(maxFrameBytes_);
    return frames;
}
