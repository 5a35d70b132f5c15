/*
 * Splits a text into runs, each with the declared language that should read it. route scans the
 * characters into stretches of one script, joins neighbours that share a candidate language, picks
 * one language for each group, and then lets short foreign stretches be absorbed by their
 * neighbours. fold and oneVoice take such runs and reduce the number of languages further. Ranges
 * count UTF-16 units, and the runs of route follow each other without gaps from the start of the
 * text to its end, which coalesce and the merging passes rely on.
 */
#include "synthesis/LanguageRouter.h"

#include <unicode/uchar.h>

#include "platform/text/IcuRegex.h"
#include "platform/text/LanguageIdentifier.h"
#include "platform/text/TextBreaks.h"

namespace LanguageRouter {
namespace {

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// A surrogate without its partner is returned as it is, and charScript then finds it neutral.
char32_t firstScalar(const QString& text, int at) {
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

// The characters (grapheme clusters) of a text as [start, end) pairs.
std::vector<std::pair<int, int>> characters(const QString& text) {
    std::vector<std::pair<int, int>> out;
    const std::vector<int> b = TextBreaks::graphemeBoundaries(text);
    for (size_t i = 0; i + 1 < b.size(); ++i) out.emplace_back(b[i], b[i + 1]);
    return out;
}

// The first scalar speaks for the whole character: an "e" followed by a combining accent is latin.
CharScript scriptAt(const QString& text, int at) { return charScript(firstScalar(text, at)); }

bool isLetter(CharScript s) { return s != CharScript::neutral; }

bool sameCode(const std::optional<QString>& a, const std::optional<QString>& b) { return a == b; }

QString slice(const QString& text, const LanguageRun& run) { return text.mid(run.range.location, run.range.length); }

// All scalars of the stretch are latin, neutral or written by one of the scripts.
bool readable(const std::set<CharScript>& own, const QString& stretch) {
    // Latin passes for every language, so a Korean voice counts as able to read "USB". A stretch
    // of digits and punctuation passes too.
    for (char32_t c : stretch.toUcs4()) {
        const CharScript s = charScript(c);
        if (s != CharScript::latin && s != CharScript::neutral && !own.count(s)) return false;
    }
    return true;
}

}  // namespace

// Digits, spaces, punctuation and scripts without a range here are neutral, which means they never
// change the script of a run in route.
CharScript charScript(char32_t c) {
    if (in(c, 0x1E00, 0x1EFF) || in(c, 0x00C0, 0x024F) || in(c, 'A', 'Z') || in(c, 'a', 'z')) return CharScript::latin;
    if (in(c, 0xAC00, 0xD7A3) || in(c, 0xA960, 0xA97F) || in(c, 0x1100, 0x11FF) || in(c, 0x3130, 0x318F))
        return CharScript::hangul;
    if (in(c, 0x3040, 0x30FF) || in(c, 0x31F0, 0x31FF)) return CharScript::kana;
    if (in(c, 0x3400, 0x4DBF) || in(c, 0x4E00, 0x9FFF) || in(c, 0xF900, 0xFAFF) || in(c, 0x20000, 0x2A6DF))
        return CharScript::han;
    if (in(c, 0x0400, 0x04FF) || in(c, 0x0500, 0x052F)) return CharScript::cyrillic;
    if (in(c, 0xFB50, 0xFDFF) || in(c, 0x0600, 0x06FF) || in(c, 0x0750, 0x077F)) return CharScript::arabic;
    if (in(c, 0x0900, 0x097F)) return CharScript::devanagari;
    if (in(c, 0x0E00, 0x0E7F)) return CharScript::thai;
    if (in(c, 0x0370, 0x03FF) || in(c, 0x1F00, 0x1FFF)) return CharScript::greek;
    if (in(c, 0x0590, 0x05FF)) return CharScript::hebrew;
    return CharScript::neutral;
}

std::set<CharScript> scripts(const QString& code) {
    // The language itself is skipped, and the case is normalised: "zh_hant_TW" gives "Hant". A
    // part that starts with a digit, such as "1996", is not a script.
    QString script;
    // An explicit script subtag wins over the likely one.
    for (const QString& part : QString(code).replace('_', '-').split('-').mid(1))
        if (part.size() == 4 && part.at(0).isLetter()) script = part.left(1).toUpper() + part.mid(1).toLower();
    if (script.isEmpty()) script = LanguageIdentifier::likelyScript(code);
    if (script == "Kore") return {CharScript::hangul};
    if (script == "Jpan") return {CharScript::kana, CharScript::han};
    if (script == "Hans" || script == "Hant" || script == "Hani") return {CharScript::han};
    if (script == "Cyrl") return {CharScript::cyrillic};
    if (script == "Arab") return {CharScript::arabic};
    if (script == "Deva") return {CharScript::devanagari};
    if (script == "Thai") return {CharScript::thai};
    if (script == "Grek") return {CharScript::greek};
    if (script == "Hebr") return {CharScript::hebrew};
    // Every other script ends up here, so the set is never empty.
    return {CharScript::latin};
}

// Makes lengths comparable between scripts that need few characters and those that need many: "東京"
// and "Tokyo" both weigh 5.
double weight(CharScript s) {
    switch (s) {
        case CharScript::hangul:
        case CharScript::kana:
        case CharScript::han:
        case CharScript::thai: return 2.5;
        default: return 1.0;
    }
}

// Neutral characters count 1 each, spaces included: "한국 2" weighs 2.5 + 2.5 + 1 + 1 = 7.
double weightedLength(const QString& stretch) {
    double sum = 0;
    for (auto [a, b] : characters(stretch)) {
        (void)b;
        sum += weight(scriptAt(stretch, a));
    }
    return sum;
}

bool hasLetters(const QString& text) {
    for (char32_t c : text.toUcs4())
        if (charScript(c) != CharScript::neutral) return true;
    return false;
}

// A run without a code can read nothing, not even an empty stretch.
bool canRead(const std::optional<QString>& code, const QString& stretch) {
    return code && readable(scripts(*code), stretch);
}

const QString& numberSeparators() {
    static const QString s = QStringLiteral(",.-:/~");
    return s;
}

const QString& breaks() {
    static const QString s = QString::fromUtf8("\"\u201C\u201D\u00AB\u00BB\u300C\u300D\u300E\u300F()[]\uFF08\uFF09\u3010\u3011");
    return s;
}

const QString& link() {
    static const QString s =
        QStringLiteral("(?i)(?:\\b(?:https?|ftp)://|\\bwww\\.)\\S+|[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+");
    return s;
}

// Joins neighbours with equal codes, and also neighbours that both have none. The runs must be in
// text order, since the new length is taken from the end of the later run.
std::vector<LanguageRun> coalesce(const std::vector<LanguageRun>& runs) {
    std::vector<LanguageRun> out;
    for (const LanguageRun& r : runs) {
        if (!out.empty() && sameCode(out.back().code, r.code)) out.back().range.length = r.range.end() - out.back().range.location;
        else out.push_back(r);
    }
    return out;
}

// Walks back from the end over neutral characters until a letter or a break decides. `He said "`
// and `(Paris), ` end at a break; `(Paris) is` doesn't, because the letter s comes first.
bool endsAtBreak(const QString& text) {
    const auto chars = characters(text);
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
        const CharScript s = scriptAt(text, it->first);
        if (isLetter(s)) return false;
        if (it->second - it->first == 1 && breaks().contains(text.at(it->first))) return true;
    }
    return false;
}

// Each word must start with a capital or a number: "New York 2" is a name, "New york" isn't. Any
// script but latin rules it out, and so does a text without a word.
bool isName(const QString& text) {
    const QList<uint> scalars = text.toUcs4();
    bool anyWord = false, inWord = false;
    for (uint u : scalars) {
        const char32_t c = u;
        const CharScript s = charScript(c);
        if (s != CharScript::latin && s != CharScript::neutral) return false;
        // An apostrophe or hyphen continues a word, so the part after it needs no capital. A word
        // that starts with one fails the test below.
        const bool wordChar = u_isalpha(static_cast<UChar32>(c)) ||
                              u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE || c == '\'' || c == '-';
        if (wordChar && !inWord) {
            anyWord = true;
            const bool capital = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED) &&
                                 u_toupper(static_cast<UChar32>(c)) == static_cast<UChar32>(c);
            const bool number = u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE;
            if (!capital && !number) return false;
        }
        inWord = wordChar;
    }
    return anyWord;
}

std::map<QString, double> weights(const std::vector<LanguageRun>& runs, const QString& text) {
    std::map<QString, double> out;
    for (const LanguageRun& r : runs)
        if (r.code) out[*r.code] += weightedLength(slice(text, r));
    return out;
}

// Runs without a code don't count, so there is no main language when none has one. The strict
// comparison gives a tie to the language that appears first, which is why the sums are kept in a
// list and not in a sorted map.
std::optional<QString> mainLanguage(const std::vector<LanguageRun>& runs, const QString& text) {
    std::vector<std::pair<QString, double>> sums;  // in order of first run
    for (const LanguageRun& r : runs) {
        if (!r.code) continue;
        const double w = weightedLength(slice(text, r));
        auto it = std::find_if(sums.begin(), sums.end(), [&](const auto& p) { return p.first == *r.code; });
        if (it == sums.end()) sums.emplace_back(*r.code, w);
        else it->second += w;
    }
    std::optional<QString> best;
    double bestWeight = 0;
    for (const auto& [code, w] : sums)
        if (!best || w > bestWeight) best = code, bestWeight = w;
    return best;
}

std::map<QString, double> readWeights(const QStringList& texts, const QStringList& languages) {
    static const IcuRegex links(link());
    std::map<QString, double> total;
    for (const QString& raw : texts) {
        // An address says nothing about the language around it. The space keeps the words on
        // either side apart.
        const QString text = links.replaceAll(raw, [](const RegexMatch&) { return QStringLiteral(" "); });
        // route would give a text without letters to the first declared language, which would add
        // weight that no reading supports.
        if (!hasLetters(text)) continue;
        for (const auto& [code, w] : weights(route(text, languages), text)) total[code] += w;
    }
    return total;
}

namespace {

// The code among several candidates that the language identifier names.
QString decide(const QString& text, const QStringList& candidates) {
    // The identifier is asked with two-letter codes, but with both written forms for Chinese. Its
    // answer is matched by two letters as well, so of two candidates for the same language the one
    // declared first is returned.
    QStringList constraints;
    for (const QString& c : candidates) {
        const QString two = c.left(2);
        if (two == "zh") constraints << "zh-Hans" << "zh-Hant";
        else constraints << two;
    }
    constraints.removeDuplicates();
    if (auto dominant = LanguageIdentifier::dominantLanguage(text, constraints)) {
        const QString two = dominant->left(2);
        for (const QString& c : candidates)
            if (c.startsWith(two)) return c;
    }
    // Han without kana that the identifier cannot place (a name such as
    // 北京 is too short for it) is Chinese when a declared Chinese writes
    // every one of its characters: Japanese writing almost always carries
    // kana, and Japanese forms (東京, 一蘭) are missing from simplified Chinese.
    bool han = false, kana = false;
    for (char32_t c : text.toUcs4()) {
        han = han || charScript(c) == CharScript::han;
        kana = kana || charScript(c) == CharScript::kana;
    }
    if (han && !kana)
        for (const QString& c : candidates)
            if (c.startsWith(QLatin1String("zh")) &&
                LanguageIdentifier::inChineseCharacterSet(text, LanguageIdentifier::likelyScript(c)))
                return c;
    // With nothing to go by, the order of declaration decides.
    return candidates.front();
}

struct ScannedRun {
    int start, end;
    CharScript script;
};

}  // namespace

std::vector<LanguageRun> route(const QString& text, const QStringList& declared, const std::optional<QString>& neutral) {
    if (text.isEmpty() || declared.isEmpty()) return {};

    // The languages that write each script, in declared order. Japanese and Chinese both appear
    // under han, Japanese alone under kana. A script that no declared language writes has no
    // entry, and its runs end up without a code.
    std::map<CharScript, QStringList> candidates;
    for (const QString& code : declared)
        for (CharScript s : scripts(code)) candidates[s] << code;
    auto candidatesOf = [&](CharScript s) {
        auto it = candidates.find(s);
        return it == candidates.end() ? QStringList() : it->second;
    };

    // One pass over the characters.
    const auto chars = characters(text);
    std::vector<ScannedRun> scanned;
    int runStart = 0;
    std::optional<CharScript> runScript;
    // wordStart is where the latest unbroken stretch of letters began; a digit or space ends the
    // stretch. The branches below use it, and numberStart, to move a boundary back to before the
    // current character.
    int wordStart = 0;
    CharScript previous = CharScript::neutral;
    enum class Number { idle, open, glued } number = Number::idle;
    int numberStart = 0;

    for (size_t i = 0; i < chars.size(); ++i) {
        const int p = chars[i].first;
        const CharScript s = scriptAt(text, p);
        if (isLetter(s) && !isLetter(previous)) wordStart = p;
        if (s == CharScript::neutral) {
        } else if (!runScript) {
            runScript = s;
        } else if (s != *runScript) {
            const bool hasCandidates = !candidatesOf(s).isEmpty();
            if (number == Number::open && numberStart > runStart && s != CharScript::latin && hasCandidates) {
                scanned.push_back({runStart, numberStart, *runScript});
                runStart = numberStart;
                runScript = s;
            } else if (previous == CharScript::latin && *runScript == CharScript::latin && hasCandidates) {
                // A latin word directly followed by another script belongs to the word it forms.
                // In "USB는" the whole run turns hangul; in "my USB는" the first run ends at 3 and
                // "USB는" starts the next.
                if (runStart >= wordStart) {
                    runScript = s;
                } else {
                    scanned.push_back({runStart, wordStart, *runScript});
                    runStart = wordStart;
                    runScript = s;
                }
            } else {
                // Otherwise the boundary is right here, and the neutral characters before it stay
                // with the earlier run.
                scanned.push_back({runStart, p, *runScript});
                runStart = p;
                runScript = s;
            }
        }
        // The number tracker.
        const bool single = chars[i].second - p == 1;
        const QChar unit = text.at(p);
        auto isDigitAt = [&](size_t k) {
            return k < chars.size() && chars[k].second - chars[k].first == 1 && text.at(chars[k].first) >= '0' &&
                   text.at(chars[k].first) <= '9';
        };
        // This comes after the run check because a letter sets the tracker back to idle, and the
        // check must still see the number just before that letter. A number directly after a
        // letter, as in "A4", is glued and is never moved to the next run.
        if (isDigitAt(i)) {
            if (number == Number::idle) {
                if (!isLetter(previous)) number = Number::open, numberStart = p;
                else number = Number::glued;
            }
        } else if (single && numberSeparators().contains(unit)) {
            // A separator belongs to the number only when a digit follows: "1,000" is one number,
            // while the comma in "3, 4" ends the first.
            if (number != Number::idle && !isDigitAt(i + 1)) number = Number::idle;
        } else {
            number = Number::idle;
        }
        previous = s;
    }
    // No letter was found, so the whole text is one run.
    if (!runScript) return {LanguageRun{{0, static_cast<int>(text.size())}, neutral ? neutral : std::optional<QString>(declared.front())}};
    scanned.push_back({runStart, static_cast<int>(text.size()), *runScript});

    // Group runs that share candidates, then name each group's language.
    struct Group {
        int start, end;
        QStringList codes;
    };
    std::vector<Group> groups;
    for (const ScannedRun& r : scanned) {
        // Each further run narrows the group to the languages that can write all of it. With
        // Japanese and Chinese declared, "東京へ" starts with both for the han and keeps Japanese
        // alone once the kana joins. When nothing is common, a new group starts; stretches that no
        // language writes join each other.
        const QStringList own = candidatesOf(r.script);
        if (!groups.empty()) {
            Group& g = groups.back();
            QStringList common;
            for (const QString& c : g.codes)
                if (own.contains(c)) common << c;
            if (!common.isEmpty() || (g.codes.isEmpty() && own.isEmpty())) {
                g.codes = common;
                g.end = r.end;
                continue;
            }
        }
        groups.push_back({r.start, r.end, own});
    }
    std::vector<LanguageRun> runs;
    for (const Group& g : groups) {
        std::optional<QString> code;
        if (g.codes.size() == 1) code = g.codes.front();
        else if (g.codes.size() > 1) code = decide(text.mid(g.start, g.end - g.start), g.codes);
        runs.push_back({{g.start, g.end - g.start}, code});
    }
    runs = coalesce(runs);
    // Fixed before the passes below, so that merging can't change which language they protect.
    const std::optional<QString> main = mainLanguage(runs, text);

    // Sandwich pass: a short stretch between two runs of one language joins them.
    if (runs.size() >= 3) {
        size_t j = 1;
        while (j + 1 < runs.size()) {
            const LanguageRun &before = runs[j - 1], &middle = runs[j], &after = runs[j + 1];
            const QString middleText = slice(text, middle);
            // The middle is kept apart when it is in the main language, when the language around
            // it can't read its script, or when a quotation mark or bracket separates it from
            // either side.
            if (weightedLength(middleText) < minimumRunLength && !sameCode(middle.code, main) &&
                sameCode(before.code, after.code) && before.code && canRead(before.code, middleText) &&
                !endsAtBreak(slice(text, before)) && !endsAtBreak(middleText)) {
                // Built before the erase, because before, middle and after refer to elements of
                // runs.
                LanguageRun merged{{before.range.location, after.range.end() - before.range.location}, before.code};
                runs.erase(runs.begin() + static_cast<long>(j - 1), runs.begin() + static_cast<long>(j + 2));
                runs.insert(runs.begin() + static_cast<long>(j - 1), merged);
                // One step back, since the merged run may itself be a short middle between two
                // runs of another language.
                j = std::max<size_t>(j - 1, 1);
            } else {
                ++j;
            }
        }
    }

    // Short-run pass: a short foreign run goes to a neighbour that can read it.
    size_t k = 0;
    while (runs.size() >= 2 && k < runs.size()) {
        // A copy, because the branches below erase the element.
        const LanguageRun run = runs[k];
        if (sameCode(run.code, main)) {
            ++k;
            continue;
        }
        const QString runText = slice(text, run);
        const bool shortRun = weightedLength(runText) < minimumRunLength;
        bool merged = false;
        // The run before is tried first, the one after it second. A break between the two runs
        // prevents the join in both cases, so a quoted or bracketed phrase keeps its own language.
        if (k > 0 && shortRun && runs[k - 1].code && canRead(runs[k - 1].code, runText) &&
            !endsAtBreak(slice(text, runs[k - 1]))) {
            runs[k - 1].range.length = run.range.end() - runs[k - 1].range.location;
            runs.erase(runs.begin() + static_cast<long>(k));
            merged = true;
        } else if (shortRun && k + 1 < runs.size() && runs[k + 1].code && canRead(runs[k + 1].code, runText) &&
                   !endsAtBreak(runText)) {
            runs[k + 1].range = {run.range.location, runs[k + 1].range.end() - run.range.location};
            runs.erase(runs.begin() + static_cast<long>(k));
            merged = true;
        }
        if (merged) {
            // The wider neighbour may now touch a run of its own language, and a changed neighbour
            // can open a new merge anywhere, hence the restart. Every merge removes a run, so the
            // loop ends.
            runs = coalesce(runs);
            k = 0;
        } else {
            ++k;
        }
    }
    return runs;
}

namespace {
// Keeps the order, which matters: the first code is the fallback in route and decide.
QStringList codesOf(const std::vector<LanguagePref>& prefs) {
    QStringList out;
    for (const LanguagePref& p : prefs) out << p.code;
    return out;
}
}  // namespace

std::vector<LanguageRun> route(const QString& text, const std::vector<LanguagePref>& declared,
                               const std::optional<QString>& neutral) {
    return route(text, codesOf(declared), neutral);
}

std::map<QString, double> readWeights(const QStringList& texts, const std::vector<LanguagePref>& languages) {
    return readWeights(texts, codesOf(languages));
}

// Gives every run that the language can read to it, whatever its length. Folding to Korean takes
// over latin and hangul runs, while a kana run keeps its code.
std::vector<LanguageRun> fold(const std::vector<LanguageRun>& runs, const QString& code, const QString& text) {
    std::vector<LanguageRun> out = runs;
    const std::set<CharScript> own = scripts(code);
    for (LanguageRun& r : out)
        if (readable(own, slice(text, r))) r.code = code;
    return coalesce(out);
}

std::vector<LanguageRun> oneVoice(const std::vector<LanguageRun>& runs, const QString& text,
                                  const std::optional<QString>& readAs, const CanSay& canSay) {
    // readAs counts only when some run already has that language; otherwise the heaviest one
    // leads.
    std::optional<QString> main;
    if (readAs && std::any_of(runs.begin(), runs.end(), [&](const LanguageRun& r) { return r.code == readAs; }))
        main = readAs;
    if (runs.size() < 2) return runs;
    if (!main) main = mainLanguage(runs, text);
    if (!main) return runs;
    std::vector<LanguageRun> out = runs;
    for (size_t i = 0; i < runs.size(); ++i) {
        const LanguageRun& r = runs[i];
        if (!r.code || *r.code == *main) continue;
        const QString runText = slice(text, r);
        // Names have a length limit of their own, apart from that for ordinary phrases.
        const double limit = isName(runText) ? nameClauseLength : clauseLength;
        const bool beforeBreaks = i > 0 && endsAtBreak(slice(text, runs[i - 1]));
        // canSay is asked last, and just for runs that pass the other tests. Without it no run
        // changes language.
        if (weightedLength(runText) < limit && !beforeBreaks && canSay && canSay(*main, *r.code, runText))
            out[i].code = main;
    }
    return coalesce(out);
}

}  // namespace LanguageRouter
