#pragma once
// How many letters of a text are in a script: for recogniser tests that
// judge what was written by its script, the words being the model's own.
#include <QString>

namespace scripts {

// Kana and the common ideographs.
inline int japanese(const QString& text) {
    int n = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        n += ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF)) ? 1 : 0;
    }
    return n;
}

// Hangul syllables and letters.
inline int hangul(const QString& text) {
    int n = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        n += ((u >= 0xAC00 && u <= 0xD7A3) || (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F)) ? 1 : 0;
    }
    return n;
}

// Letters of the Latin alphabets.
inline int latin(const QString& text) {
    int n = 0;
    for (const QChar c : text) n += (c.isLetter() && c.unicode() < 0x250) ? 1 : 0;
    return n;
}

}  // namespace scripts
