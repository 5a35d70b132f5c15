/*
 * Rewrites recognised words in successive passes over one list: first each word alone, then titles
 * and "st" by their neighbour, then the user's vocabulary, and last the opening capital and the
 * end mark. The order matters, since later passes read or overwrite what earlier ones wrote. A
 * lower-cased copy stays unchanged throughout, so matching does not depend on spellings already
 * altered. No pass adds or removes an entry.
 */
#include "recognition/WrittenText.h"
#include "platform/files/BoundedRead.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <vector>

namespace WrittenText {
namespace {

const QHash<QString, QString>& abbreviations() {
    static const QHash<QString, QString> table{
        {QStringLiteral("mr"), QStringLiteral("Mr.")}, {QStringLiteral("mrs"), QStringLiteral("Mrs.")},
        {QStringLiteral("ms"), QStringLiteral("Ms.")}, {QStringLiteral("dr"), QStringLiteral("Dr.")},
        {QStringLiteral("jr"), QStringLiteral("Jr.")}, {QStringLiteral("sr"), QStringLiteral("Sr.")},
        {QStringLiteral("vs"), QStringLiteral("vs.")}, {QStringLiteral("etc"), QStringLiteral("etc.")}};
    return table;
}

bool inSet(const QString& word, std::initializer_list<const char*> set) {
    for (const char* s : set)
        if (word == QLatin1String(s)) return true;
    return false;
}

// Verbs that open a yes-or-no question when a subject follows them.
bool isAuxiliary(const QString& w) {
    // Not "had": "had he known" opens a condition far more often than a question.
    return inSet(w, {"is",       "are",      "am",        "was",    "were",    "do",    "does",    "did",    "can",
                     "could",    "would",    "should",    "will",   "shall",   "have",  "has",     "may",    "might",
                     "must",     "isn't",    "aren't",    "wasn't", "weren't", "don't", "doesn't", "didn't", "can't",
                     "couldn't", "wouldn't", "shouldn't", "won't",  "haven't", "hasn't"});
}

// Determiners and titles count because they open a subject of several words, as in "is the train
// late" or "is mr smith in".
bool isSubject(const QString& w) {
    return inSet(w, {"i",         "you",      "we",        "they",       "he",      "she",     "it",       "there",
                     "this",      "that",     "these",     "those",      "the",     "my",      "your",     "our",
                     "his",       "her",      "their",     "anyone",     "anybody", "someone", "somebody", "everyone",
                     "everybody", "anything", "something", "everything", "mr",      "mrs",     "ms",       "dr"});
}

bool isWh(const QString& w) {
    return inSet(w, {"what", "who", "whom", "whose", "where", "when", "why", "how", "which"});
}

// Judges by the first two words alone, which must be lower case. "is it late" and "what about
// lunch" ask; "what a day" and "have a seat" do not.
bool asksQuestion(const QStringList& lowered) {
    if (lowered.isEmpty()) return false;
    const QString& first = lowered[0];
    const QString second = lowered.size() > 1 ? lowered[1] : QString();
    if (inSet(first, {"what's", "who's", "where's", "how's", "why's", "when's"})) return true;
    if (isWh(first)) return isAuxiliary(second) || second == QLatin1String("about");
    return isAuxiliary(first) && isSubject(second);
}

// "i", "i'm", "i'll", "i've", "i'd".
bool isFirstPerson(const QString& w) {
    return w == QLatin1String("i") || (w.startsWith(QLatin1String("i'")) && w.size() <= 4);
}

QString capitalised(const QString& w) {
    // A word that begins with a digit, an apostrophe or a capital is returned as it is.
    if (w.isEmpty() || !w[0].isLower()) return w;
    return w[0].toUpper() + w.mid(1);
}

bool endsWithMark(const QString& w) {
    return !w.isEmpty() && (w.back() == u'.' || w.back() == u'?' || w.back() == u'!');
}

}  // namespace

// Capitalised and lower-case spellings are gathered separately, because a lower-case line may come
// after the capitalised one and still rule the name out: "Mark" and "mark" together give no name.
// Of several capitalised spellings the first is kept.
CasedWords CasedWords::fromLines(const QStringList& lines) {
    QHash<QString, QString> capitals;
    QSet<QString> lower;
    for (QString word : lines) {
        word = word.trimmed();
        // Done before the length test, so "Paris's" counts as "Paris" and "A's" is dropped as a
        // letter.
        if (word.endsWith(QLatin1String("'s"))) word.chop(2);
        if (word.size() < 2) continue;  // letters are no names
        const QString key = word.toLower();
        if (word == key) lower.insert(key);
        else if (!capitals.contains(key)) capitals.insert(key, word);
    }
    CasedWords out;
    for (auto it = capitals.cbegin(); it != capitals.cend(); ++it)
        if (!lower.contains(it.key())) out.names_.insert(it.key(), it.value());
    return out;
}

QString CasedWords::systemPath() { return QStringLiteral("/usr/share/dict/american-english"); }

const CasedWords& CasedWords::system() {
    // Initialised once, even with several threads calling. A failed read is kept as well: the list
    // then stays empty for the life of the process, and names get no capital from it.
    static const CasedWords words = [] {
        const auto bytes = BoundedRead::regularFile(systemPath(), 64 * 1024 * 1024);
        if (!bytes) return CasedWords();
        return fromLines(QString::fromUtf8(*bytes).split(u'\n', Qt::SkipEmptyParts));
    }();
    return words;
}

QStringList words(const QStringList& spoken, const Options& options, const CasedWords& cased) {
    QStringList out = spoken;
    QStringList lowered;
    for (const QString& w : spoken) lowered << w.toLower();
    std::vector<bool> fixed(static_cast<size_t>(out.size()), false);  // spelt by the user's vocabulary

    for (qsizetype i = 0; i < out.size(); ++i) {
        const QString& w = lowered[i];
        // `out[i]` still holds the word as given, so a difference means it came with a capital.
        if (out[i] != w) continue;  // the recogniser cased it already
        if (isFirstPerson(w)) {
            out[i] = capitalised(w);
        } else if (const auto abbreviation = abbreviations().constFind(w); abbreviation != abbreviations().cend()) {
            out[i] = *abbreviation;
        } else if (const QString name = cased.name(w); !name.isEmpty()) {
            out[i] = name;
        } else if (w.endsWith(QLatin1String("'s"))) {
            // The list is stored without possessive endings, so "john's" is found through "john"
            // and gets its ending back.
            if (const QString base = cased.name(w.chopped(2)); !base.isEmpty()) out[i] = base + QStringLiteral("'s");
        }
    }
    // A title is followed by a name, whatever else the word may be ("Mr.
    // John", though "john" is a word too); "st" is a saint only before a name.
    for (qsizetype i = 0; i + 1 < out.size(); ++i) {
        // A next word that is already cased, by the recogniser or by the name list, is left alone.
        if (inSet(lowered[i], {"mr", "mrs", "ms", "dr"}) && out[i + 1] == lowered[i + 1])
            out[i + 1] = capitalised(out[i + 1]);
        // Relies on the pass above having capitalised names: "st louis" becomes "St. Louis" if the
        // list knows Louis, while "st" before an ordinary word stays.
        if (lowered[i] == QLatin1String("st") && !out[i + 1].isEmpty() && out[i + 1] != lowered[i + 1] &&
            out[i + 1][0].isUpper())
            out[i] = QStringLiteral("St.");
    }

    for (const QString& term : options.vocabulary) {
        const QStringList parts = term.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // A blank term has no parts and would otherwise match at every position.
        if (parts.isEmpty()) continue;
        for (qsizetype i = 0; i + parts.size() <= out.size(); ++i) {
            bool match = true;
            // Compared with `lowered`, not `out`, so a word rewritten earlier still matches. The
            // term "New York" in "in new york" replaces entries 1 and 2; where terms overlap, the
            // later one wins.
            for (qsizetype k = 0; k < parts.size() && match; ++k) match = lowered[i + k] == parts[k].toLower();
            if (!match) continue;
            for (qsizetype k = 0; k < parts.size(); ++k) {
                out[i + k] = parts[k];
                fixed[static_cast<size_t>(i + k)] = true;
            }
        }
    }

    if (out.isEmpty()) return out;
    // A term that opens the text keeps the user's spelling, even with a small first letter, as in
    // "eBook".
    if (!fixed[0]) out[0] = capitalised(out[0]);
    // A last word such as "etc." brings its own full stop and gets no second one.
    if (options.complete && !endsWithMark(out.back())) {
        if (asksQuestion(lowered)) out.back() += u'?';
        else out.back() += u'.';
    } else if (options.complete && asksQuestion(lowered) && out.back().endsWith(u'.')) {
        out.back() += u'?';  // "etc.?"
    }
    return out;
}

QString text(const QString& spoken, const Options& options, const CasedWords& cased) {
    // Runs of blanks collapse to one space, and a blank text gives an empty string without an end
    // mark.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return words(spoken.split(blanks, Qt::SkipEmptyParts), options, cased).join(u' ');
}

}  // namespace WrittenText
