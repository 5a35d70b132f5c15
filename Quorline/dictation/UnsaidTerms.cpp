#include "dictation/UnsaidTerms.h"

#include <QRegularExpression>

namespace {

// The term as a whole word: no letter or digit right before or after it.
QRegularExpression wholeWord(const QString& term) {
    return QRegularExpression(
        QStringLiteral("(?<![\\p{L}\\p{N}])") + QRegularExpression::escape(term) + QStringLiteral("(?![\\p{L}\\p{N}])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

bool holds(const QString& text, const QString& word) {
    return !word.trimmed().isEmpty() && text.contains(wholeWord(word.trimmed()));
}

bool endMark(QChar c) { return c == u'.' || c == u'!' || c == u'?' || c == u'\u3002' || c == u'\u2026'; }

// Where the run of end marks at `at` ends: "Nguyen..." and "Nguyen?!" end
// their sentence with all of them.
qsizetype marksEnd(const QString& text, qsizetype at) {
    while (at < text.size() && endMark(text[at])) ++at;
    return at;
}

// The blanks before `from` start at the returned place.
qsizetype blanksBefore(const QString& text, qsizetype from) {
    while (from > 0 && text[from - 1].isSpace()) --from;
    return from;
}

// The word at [from, to) is a sentence of its own: "… ill-disposed. Nguyen."
bool ownSentence(const QString& text, qsizetype from, qsizetype to) {
    const qsizetype before = blanksBefore(text, from);
    return (before == 0 || endMark(text[before - 1])) && to < text.size() && endMark(text[to]);
}

bool pauseMark(QChar c) { return c == u',' || c == u';' || c == u':'; }

// Mends the place at `at` where a term was taken out, and nothing else: a
// pause mark left before an end mark or the text's end goes ("Thanks,." ->
// "Thanks."), and so do marks or blanks the text would now start with. The
// rest of the take keeps its own spacing ("Bonjour ! Ça va ?").
void mendJoint(QString& text, qsizetype at) {
    qsizetype after = at;
    while (after < text.size() && text[after].isSpace()) ++after;
    const bool atEnd = after == text.size();
    if (atEnd || endMark(text[after])) {
        const qsizetype marks = blanksBefore(text, at);
        qsizetype first = marks;
        while (first > 0 && pauseMark(text[first - 1])) --first;
        text.remove(first, marks - first);
        at -= marks - first;
    }
    if (blanksBefore(text, at) == 0) {
        qsizetype to = 0;
        while (to < text.size() && (text[to].isSpace() || pauseMark(text[to]) || endMark(text[to]))) ++to;
        text.remove(0, to);
    } else if (atEnd) {
        text.truncate(blanksBefore(text, text.size()));
    }
}

QString without(QString text, const QString& term) {
    const QRegularExpression word = wholeWord(term);
    for (auto m = word.match(text); m.hasMatch(); m = word.match(text)) {
        qsizetype from = m.capturedStart(), to = m.capturedEnd();
        const qsizetype before = blanksBefore(text, from);
        // "…ill-disposed? Nguyen." loses " Nguyen.", "Ask Nguyen now" loses "Nguyen ".
        // The decode trails off into an ellipsis after a term it made up: the
        // ellipsis goes with it ("…ill-disposed. Nguyen..." loses
        // " Nguyen...", and "I met Nguyen..." ends "I met.").
        const qsizetype marks = marksEnd(text, to);
        const bool trailsOff = marks == text.size() && (marks - to > 1 || (to < marks && text[to] == u'\u2026'));
        QString put;
        if (ownSentence(text, from, to)) {
            from = before;
            to = marks;
        } else if (trailsOff) {
            from = before;
            to = marks;
            put = QStringLiteral(".");
        } else if (to < text.size() && text[to] == u' ') {
            ++to;
        } else {
            from = before;
        }
        text.replace(from, to - from, put);
        mendJoint(text, from);
    }
    return text;
}

}  // namespace

namespace UnsaidTerms {

QStringList within(const QString& text, const QStringList& terms) {
    QStringList out;
    for (const QString& term : terms)
        if (holds(text, term) && !out.contains(term)) out << term;
    return out;
}

QStringList suspect(const QString& text, const QStringList& held,
                    const std::vector<WhisperEngine::Decode::Heard>& segments) {
    QStringList out;
    for (const QString& term : held) {
        const QRegularExpression word = wholeWord(term);
        bool doubt = false;
        for (auto it = word.globalMatch(text); it.hasNext() && !doubt;) {
            const auto m = it.next();
            doubt = ownSentence(text, m.capturedStart(), m.capturedEnd());
        }
        bool heldWhole = false;
        for (const auto& s : segments)
            if (holds(s.text, term)) {
                heldWhole = true;
                doubt = doubt || s.avgLogprob < sureLogprob || s.noSpeechProb > doubtfulNoSpeech;
            }
        if (doubt || !heldWhole) out << term;
    }
    return out;
}

Kept drop(const QString& text, const QStringList& terms, const QString& plain, const std::vector<VocabEntry>& entries) {
    Kept out{text, {}};
    for (const QString& term : within(text, terms)) {
        if (holds(plain, term)) continue;
        bool said = false;
        for (const VocabEntry& e : entries)
            if (e.term == term && holds(plain, e.say)) said = true;
        if (said) continue;
        out.text = without(out.text, term);
        out.dropped << term;
    }
    return out;
}

}  // namespace UnsaidTerms
