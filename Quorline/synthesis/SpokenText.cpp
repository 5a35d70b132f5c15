/*
 * Replaces terms in a text with their spoken forms and maps positions in the result back to the
 * original. respellings gathers the terms for a language, and the constructor finds them, settles
 * overlaps in favour of longer terms and rebuilds the text from left to right, recording a swap
 * for each replacement. writtenRange then walks those swaps and relies on their ascending order.
 */
#include "synthesis/SpokenText.h"

#include <algorithm>

#include "core/VocabEntry.h"
#include "platform/text/IcuRegex.h"

namespace {

// ASCII only: a term that begins or ends with an accented letter or kana gets no word-boundary
// guard on that side.
bool asciiAlnum(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
}

// Ranges are half-open, so neighbours that merely touch, such as {0, 3} and {3, 2}, don't overlap.
bool overlaps(const TextRange& a, const TextRange& b) {
    return a.location < b.end() && b.location < a.end();
}

}  // namespace

namespace BrandSay {
const std::map<QString, std::map<QString, QString>>& apple() {
    // Inner keys must be two lowercase letters, the form respellings looks them up by.
    static const std::map<QString, std::map<QString, QString>> table = {
        {QStringLiteral("Quorline"),
         {{"en", QStringLiteral("Quor-line")},
          {"ja", QString::fromUtf8("クォーライン")},
          {"ko", QString::fromUtf8("쿼르라인")},
          {"de", QStringLiteral("Kworlein")},
          {"fr", QStringLiteral("Korline")}}},
    };
    return table;
}
}  // namespace BrandSay

// Sources are added from weakest to strongest: built-in names, then entries without a language,
// then entries for this language. A later one replaces an earlier one for the same term, whatever
// its case.
std::vector<Respelling> SpokenText::respellings(const QString& language, const std::vector<VocabEntry>& vocabulary) {
    const QString base = language.left(2).toLower();
    std::vector<Respelling> list;
    auto put = [&](const QString& term, const QString& say) {
        const QString lowered = term.toLower();
        std::erase_if(list, [&](const Respelling& r) { return r.term.toLower() == lowered; });
        // Going in at the front puts later terms ahead of earlier ones of equal length, an order
        // the stable sort keeps.
        list.insert(list.begin(), {term, say});
    };
    for (const auto& [word, byLanguage] : BrandSay::apple()) {
        auto it = byLanguage.find(base);
        if (it != byLanguage.end()) put(word, it->second);
    }
    auto usable = [](const VocabEntry& e) { return !e.term.isEmpty() && !e.say.isEmpty(); };
    // An entry without a language reaches English voices only.
    if (base == "en")
        for (const VocabEntry& e : vocabulary)
            if (usable(e) && e.lang.isEmpty()) put(e.term, e.say);
    for (const VocabEntry& e : vocabulary)
        if (usable(e) && !e.lang.isEmpty() && e.lang.toLower() == base) put(e.term, e.say);
    return longestFirst(list);
}

// Longer terms must be tried first because the constructor keeps whichever match claims a stretch
// first: "New York City" has to beat "New York".
std::vector<Respelling> SpokenText::longestFirst(std::vector<Respelling> respellings) {
    std::stable_sort(respellings.begin(), respellings.end(),
                     [](const Respelling& a, const Respelling& b) { return a.term.size() > b.term.size(); });
    return respellings;
}

SpokenText::SpokenText(const QString& text, const std::vector<Respelling>& respellings) : written(text) {
    std::vector<std::pair<TextRange, QString>> accepted;
    for (const Respelling& r : longestFirst(respellings)) {
        if (r.term.isEmpty() || r.say.isEmpty()) continue;
        // The guards keep a term from matching inside longer words, handles, paths and file names.
        // "Quorline" is replaced in "Quorline." at the end of a sentence but left alone in
        // "@Quorline" and "Quorline.txt".
        const QString lead = asciiAlnum(r.term.front()) ? QStringLiteral("(?<![A-Za-z0-9@/.])") : QString();
        const QString tail = asciiAlnum(r.term.back()) ? QStringLiteral("(?![A-Za-z0-9])(?!\\.[A-Za-z])") : QString();
        // Each metacharacter is escaped on its own, so a term holding "\E" still matches literally.
        IcuRegex pattern(lead + IcuRegex::escape(r.term) + tail, IcuRegex::CaseInsensitive);
        if (!pattern.isValid()) continue;
        for (const RegexMatch& m : pattern.allMatches(text)) {
            const TextRange range{m.start, m.length};
            if (range.length == 0) continue;
            const bool taken = std::any_of(accepted.begin(), accepted.end(),
                                           [&](const auto& a) { return overlaps(a.first, range); });
            if (!taken) accepted.emplace_back(range, r.say);
        }
    }
    // Matches were accepted by term length, but the rebuild below only moves forward, so they must
    // now be in text order.
    std::sort(accepted.begin(), accepted.end(),
              [](const auto& a, const auto& b) { return a.first.location < b.first.location; });
    int cursor = 0;
    for (const auto& [range, say] : accepted) {
        spoken += text.mid(cursor, range.location - cursor);
        // Noted before the spoken form is appended. "Open Quorline now" with "Quor-line" records
        // written {5, 8} and spoken {5, 9}.
        const int spokenStart = static_cast<int>(spoken.size());
        spoken += say;
        swaps.push_back({range, {spokenStart, static_cast<int>(say.size())}});
        cursor = range.end();
    }
    spoken += text.mid(cursor);
}

TextRange SpokenText::writtenRange(const TextRange& r) const {
    // kNotFound must leave here: it is the largest int, and adding a length to it would overflow.
    if (swaps.empty() || r.location == kNotFound) return r;
    int start = 0;
    {
        // delta is the shift built up by the swaps before the position. After "Quor-line" it is 13
        // - 14 = -1, so "now" at 15 maps to 14. A start inside a swap snaps to the start of the
        // written term.
        int delta = 0;
        bool inside = false;
        for (const Swap& s : swaps) {
            if (s.spoken.location <= r.location && r.location < s.spoken.end()) {
                start = s.written.location;
                inside = true;
                break;
            }
            if (r.location < s.spoken.location) break;
            delta = s.written.end() - s.spoken.end();
        }
        if (!inside) start = r.location + delta;
    }
    const int e = r.location + r.length;
    int end = 0;
    {
        // The end is exclusive, so the comparisons mirror those for the start: an end right where
        // a swap begins stays outside it. Spoken "line" at {10, 4} widens to the whole written
        // term, {5, 8}.
        int delta = 0;
        bool inside = false;
        for (const Swap& s : swaps) {
            if (s.spoken.location < e && e <= s.spoken.end()) {
                end = s.written.end();
                inside = true;
                break;
            }
            if (e <= s.spoken.location) break;
            delta = s.written.end() - s.spoken.end();
        }
        if (!inside) end = e + delta;
    }
    return {start, std::max(0, end - start)};
}
