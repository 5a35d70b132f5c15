#include "reading/SentencePieces.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace SentencePieces {
namespace {

// Kana, Han and Hangul syllables: a character is a syllable or a mora.
bool syllabic(char16_t u) {
    return (u >= 0x3040 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) ||
           (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF);
}
constexpr qsizetype kSyllableLength = 3;

qsizetype unitLength(QChar c) { return syllabic(c.unicode()) ? kSyllableLength : 1; }

// Marks after which the voice pauses within a sentence; those of Chinese
// and Japanese are written without a blank after them.
bool clauseMark(QChar c) {
    static const QString marks = QString::fromUtf8(",;:\u2014\u2013\u3001\uff0c\uff1b\uff1a\u3002\uff01\uff1f");
    return marks.contains(c);
}
bool wideClauseMark(QChar c) { return c.unicode() >= 0x3000 && clauseMark(c); }

// The position where the text from `from` first sounds longer than `length`.
qsizetype reach(const QString& text, qsizetype from, qsizetype length) {
    qsizetype sound = 0;
    for (qsizetype at = from; at < text.size(); ++at) {
        sound += unitLength(text.at(at));
        if (sound > length) return at;
    }
    return text.size();
}

// Where a piece that starts at `from`, within `longest`, ends: after the last
// clause mark (and its blanks) of its second half, else after its last blank
// there, else at a character boundary at the bound.
qsizetype cutAt(const QString& text, qsizetype from, qsizetype longest) {
    const qsizetype end = reach(text, from, longest);
    if (end >= text.size()) return text.size();
    const qsizetype half = reach(text, from, longest / 2);
    qsizetype blank = 0;
    for (qsizetype at = end; at > half; --at) {
        const QChar before = text.at(at - 1);
        if (text.at(at).isSpace()) continue;
        if (wideClauseMark(before)) return at;
        if (!before.isSpace()) continue;
        qsizetype mark = at - 1;
        while (mark > from && text.at(mark - 1).isSpace()) --mark;
        if (mark > from && clauseMark(text.at(mark - 1))) return at;
        if (!blank) blank = at;
    }
    if (blank) return blank;
    // At least one whole character, however long it sounds.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(end);
    if (!characters.isAtBoundary()) characters.toPreviousBoundary();
    if (characters.position() > from) return characters.position();
    characters.setPosition(from);
    const qsizetype next = characters.toNextBoundary();
    return next > from ? next : text.size();
}

}  // namespace

qsizetype soundLength(const QString& text) {
    qsizetype sound = 0;
    for (const QChar c : text) sound += unitLength(c);
    return sound;
}

qsizetype bound(int index, qsizetype first, qsizetype longest) {
    const double grown = double(first) * std::pow(kGrowth, std::min(index, 64));
    return std::min(longest, std::max<qsizetype>(2, qsizetype(grown)));
}

std::vector<SentencePtr> cut(const std::vector<SentencePtr>& sentences, qsizetype longest, qsizetype first,
                             qsizetype room) {
    std::vector<SentencePtr> out;
    out.reserve(sentences.size());
    for (const SentencePtr& s : sentences) {
        if (longest < 2 || soundLength(s->text) <= longest) {
            out.push_back(s);
            continue;
        }
        int index = 0;
        for (qsizetype from = 0; from < s->text.size(); ++index) {
            const qsizetype within = index ? std::max<qsizetype>(2, longest - room) : longest;
            const qsizetype to = cutAt(s->text, from, std::min(within, bound(index, first, longest)));
            auto piece = std::make_shared<Sentence>(s->text.mid(from, to - from), s->offset + static_cast<int>(from));
            piece->pieceOf = s->offset;
            piece->continues = to < s->text.size();
            out.push_back(std::move(piece));
            from = to;
        }
    }
    return out;
}

QString name(const QString& text) {
    const QString simple = text.simplified();
    constexpr qsizetype kShown = 40;
    if (simple.size() <= kShown) return simple;
    qsizetype at = simple.lastIndexOf(QLatin1Char(' '), kShown);
    if (at < kShown / 2) at = kShown;
    return simple.left(at) + QString::fromUtf8("\u2026");
}

}  // namespace SentencePieces
