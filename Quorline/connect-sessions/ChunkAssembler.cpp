/*
 * Collects a session's text and releases sentences once later chunks can no longer change them.
 * The member splitFrom_ marks where the unreleased tail starts: append splits from there to the
 * end of the text, keeps back the last sentence while more is expected, and moves the mark to that
 * sentence. Chunks must arrive in text order, since the offsets handed out are positions in the
 * joined text.
 */
#include "connect-sessions/ChunkAssembler.h"

#include "core/Splitter.h"

qint64 ChunkAssembler::utf8Size(const QString& text) {
    qint64 bytes = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) bytes += 1;
        else if (c < 0x800) bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            // Skips the low half, already counted with its pair: the letter a plus one emoji gives
            // 1 + 4 = 5 bytes.
            ++i;
        } else bytes += 3;
    }
    return bytes;
}

bool ChunkAssembler::holdsEnder(const QString& text) {
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x000A: case 0x002E: case 0x0021: case 0x003F: case 0xFF01: case 0xFF1F:
        case 0x3002: case 0xFF61: case 0x0964: case 0x0965: case 0xFF0E:
            return true;
        default:
            break;
        }
    }
    return false;
}

std::vector<SentencePtr> ChunkAssembler::append(const QString& chunk, bool more) {
    full_ += chunk;
    utf8Bytes_ += utf8Size(chunk);
    moreExpected_ = more;
    if (splitFrom_ >= full_.size()) return {};
    // Without an ender in this chunk nothing new can have ended.
    if (more && !holdsEnder(chunk)) return {};

    const int base = splitFrom_;
    std::vector<SentencePtr> split = Splitter::sentences(full_.mid(base));
    if (more) {
        if (split.empty()) {
            splitFrom_ = static_cast<int>(full_.size());
        } else {
            // With base 10 and a last sentence at offset 7, the next split starts at 17.
            splitFrom_ = base + split.back()->offset;
            split.pop_back();
        }
    } else {
        splitFrom_ = static_cast<int>(full_.size());
    }
    std::vector<SentencePtr> released;
    released.reserve(split.size());
    // The splitter saw the tail alone, so its offsets are shifted by base.
    for (const SentencePtr& s : split) released.push_back(std::make_shared<Sentence>(s->text, base + s->offset));
    return released;
}
