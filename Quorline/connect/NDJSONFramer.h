#pragma once
// Splits one incoming byte stream into newline-terminated lines.
#include <QByteArray>
#include <exception>
#include <vector>

class NDJSONFramer {
public:
    // A line longer than the limit (with its line ending), or an unterminated
    // rest that can no longer become an acceptable line.
    class FrameTooLarge : public std::exception {
    public:
        explicit FrameTooLarge(qint64 limit) : limit(limit) {}
        const char* what() const noexcept override { return "frame too large"; }
        qint64 limit;
    };

    explicit NDJSONFramer(qint64 maxFrameBytes);

    // Appends the bytes just read and returns every line they complete, in
    // order, without its LF (and one CR before it). Empty lines give nothing.
    // Throws FrameTooLarge; frames found earlier in the same call are lost,
    // and the owner ends the conversation.
    std::vector<QByteArray> push(const QByteArray& bytes);
    // The unterminated rest held in `buffer`.
    qint64 pendingByteCount() const { return buffer.size(); }
    // The largest line accepted, counted with its line ending.
    qint64 maxFrameBytes() const { return maxFrameBytes_; }

private:
    qint64 maxFrameBytes_;
    QByteArray buffer;
    // Bytes at the start of `buffer` already searched for a newline.
    qsizetype scanned = 0;
};
