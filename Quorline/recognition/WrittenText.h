#pragma once
// Spoken words as written text, for a recogniser that gives bare lower-case
// words (pocketsphinx): the sentence begins with a capital, "I" and its
// contractions are capitals, the common abbreviations get their written form
// ("mr" -> "Mr."), names take the capital a cased word list gives them (a
// word the list has only with a capital), the user's vocabulary terms are
// spelt as the user wrote them, and a finished take ends with a full stop,
// or a question mark where its first words ask one. Numbers stay words.
//
// The words are rewritten one for one, so word times stay with their words.
// Pure apart from reading the word list once; any thread.
#include <QHash>
#include <QString>
#include <QStringList>

namespace WrittenText {

// Which words are names: lower-case spelling -> the capitalised form, for
// every word that a word list has only with a capital.
class CasedWords {
public:
    CasedWords() = default;
    // From a list of one word a line ("Boston", "boston", "John's").
    static CasedWords fromLines(const QStringList& lines);
    // Debian's American English list (the wamerican package), read once;
    // empty where it is not installed.
    static const CasedWords& system();
    static QString systemPath();

    // The capitalised form of a name, or an empty string.
    QString name(const QString& lowered) const { return names_.value(lowered); }
    bool isEmpty() const { return names_.isEmpty(); }

private:
    QHash<QString, QString> names_;
};

struct Options {
    // A whole take: it gets its end mark. A take still being spoken does not.
    bool complete = true;
    // The user's terms ("Quorline", "New York"), multi-word ones included.
    QStringList vocabulary;
};

// The words written out; the result has one entry per word.
QStringList words(const QStringList& spoken, const Options& options, const CasedWords& cased = CasedWords::system());
// The words of a space-separated text written out and joined by spaces.
QString text(const QString& spoken, const Options& options, const CasedWords& cased = CasedWords::system());

}  // namespace WrittenText
