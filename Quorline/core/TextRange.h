#pragma once
// A stretch of text as UTF-16 location and length (QString indices).
struct TextRange {
    int location = 0;
    int length = 0;
    int end() const { return location + length; }
    bool contains(int position) const { return position >= location && position < end(); }
    bool operator==(const TextRange&) const = default;
};
