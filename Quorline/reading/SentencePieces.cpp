#include "reading/SentencePieces.h"

#include <QTextBoundaryFinder>

namespace SentencePieces {
namespace {

// Where a piece that starts at `from` ends: after the last blank of its
// second half, else at a character boundary at the bound.
qsizetype cutAt(const QString& text, qsizetype from, qsizetype longest) {
    const qsizetype bound = from + longest;
    if (bound >= text.size()) return text.size();
    for (qsizetype at = bound; at > from + longest / 2; --at)
        if (text.at(at - 1).isSpace() && !text.at(at).isSpace()) return at;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(bound);
    if (!characters.isAtBoundary()) characters.toPreviousBoundary();
    return characters.position() > from ? characters.position() : bound;
}

}  // namespace

std::vector<SentencePtr> cut(const std::vector<SentencePtr>& sentences, qsizetype longest) {
    std::vector<SentencePtr> out;
    out.reserve(sentences.size());
    for (const SentencePtr& s : sentences) {
        if (s->text.size() <= longest || longest < 2) {
            out.push_back(s);
            continue;
        }
        for (qsizetype from = 0; from < s->text.size();) {
            const qsizetype to = cutAt(s->text, from, longest);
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
