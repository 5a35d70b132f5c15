#pragma once
// The text of one Connect read session, collected chunk by chunk, and the
// sentences that became complete. A sentence that may still grow (the last
// one while more text is expected) is held back and split again with the next
// chunk, so a word across a chunk boundary stays whole. Main thread only.
#include <QString>
#include <vector>

#include "core/Sentence.h"

class ChunkAssembler {
public:
    // Appends the chunk and returns the sentences it completed, with offsets
    // into the whole text.
    std::vector<SentencePtr> append(const QString& chunk, bool more);

    const QString& full() const { return full_; }
    int utf16Length() const { return static_cast<int>(full_.size()); }
    qint64 utf8Bytes() const { return utf8Bytes_; }
    bool moreExpected() const { return moreExpected_; }

    // The UTF-8 size of a text, without encoding it (a lone surrogate counts
    // as the three bytes of its replacement character).
    static qint64 utf8Size(const QString& text);
    // Whether any unit of the text is a sentence ender: a line feed or one of
    // . ! ? ！ ？ 。 ｡ । ॥ ．
    static bool holdsEnder(const QString& text);

private:
    QString full_;
    qint64 utf8Bytes_ = 0;
    bool moreExpected_ = false;
    int splitFrom_ = 0;
};
