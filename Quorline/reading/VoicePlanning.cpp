// Which voice reads which stretch of a reading: the held voice, partner
// voices, the runs of each sentence and one voice for a mixed sentence.
#include <QStringView>
#include <algorithm>
#include <cmath>
#include <set>

#include "core/Splitter.h"
#include "platform/text/IcuRegex.h"
#include "reading/VoicePlanning.h"
#include "synthesis/EngineLanguages.h"
#include "synthesis/VoicePartners.h"

using LanguageRouter::CharScript;

namespace {

// The code must match in full, so "en" does not find "en-US"; the first of several equal codes
// wins.
std::optional<LanguagePref> declared(const std::vector<LanguagePref>& languages, const QString& code) {
    for (const LanguagePref& l : languages)
        if (l.code == code) return l;
    return std::nullopt;
}

// "pt-BR" gives "pt". Cutting at two characters relies on codes that begin with a two-letter
// language.
QString base(const QString& code) { return code.left(2); }

// The last non-empty "_"-separated piece of a voice id.
std::optional<QString> lastPiece(const QString& voice) {
    // "st_en_M1" gives "M1". Skipping empty parts means a trailing "_" does not hide the piece,
    // and an empty id gives none.
    const QStringList pieces = voice.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return std::nullopt;
    return pieces.last();
}

std::set<CharScript> scriptsOf(const QString& text) {
    std::set<CharScript> out;
    // Going through UCS-4 keeps a character outside the basic plane whole instead of classing its
    // two surrogates apart.
    for (char32_t c : text.toUcs4()) out.insert(LanguageRouter::charScript(c));
    return out;
}

// An empty set is part of any other, so a run without characters passes.
bool subset(const std::set<CharScript>& part, const std::set<CharScript>& whole) {
    for (CharScript s : part)
        if (!whole.count(s)) return false;
    return true;
}

QString textOf(const QString& text, const LanguageRun& run) { return text.mid(run.range.location, run.range.length); }

QStringList textsOf(const std::vector<SentencePtr>& sentences) {
    QStringList out;
    for (const SentencePtr& s : sentences) out << s->text;
    return out;
}

// A Kokoro voice that takes a romanisation hint for foreign words.
bool romanizes(const LanguagePref& pref) {
    return pref.provider == Provider::kokoro && !pref.voice.isEmpty() &&
           QStringLiteral("abefip").contains(pref.voice.at(0)) &&
           LanguageRouter::scripts(pref.code) == std::set<CharScript>{CharScript::latin};
}

// Carries a voice over to another language by keeping its last piece: "st_en_M1" for "fr-FR"
// becomes "st_fr_M1". None when the voice id has no piece or Supertonic lacks the language.
std::optional<LanguagePref> supertonic(const LanguagePref& pref, const QString& code) {
    const auto piece = lastPiece(pref.voice);
    if (!piece || !ProviderRegistry::supertonicLanguages().contains(base(code))) return std::nullopt;
    return LanguagePref{code, Provider::supertonic, QStringLiteral("st_") + base(code) + "_" + *piece};
}

}  // namespace

namespace VoicePlanning {

// Read by sharedVoice() and panelLanguage() at the time of the call; hold() takes the choice as an
// argument, so its result depends on no shared state here.
std::atomic<bool> oneVoiceForMixes{false};

// mixVoice() narrows this to the languages Supertonic also has, and one voice is used only when
// every language present is among them.
const QSet<QString>& oneVoiceLanguages() {
    static const QSet<QString> set{"en", "ja", "es", "fr", "pt", "it"};
    return set;
}

// A language without a share counts as 0%. Halves round away from zero, so 0.125 gives "13%".
QString Hold::percent(const QString& code) const {
    auto it = shares.find(code);
    const double share = it == shares.end() ? 0 : it->second;
    return QString::number(static_cast<long long>(std::round(share * 100))) + "%";
}

std::optional<QString> Hold::logLine() const {
    if (chosen && language)
        return (voice ? QStringLiteral("held in ") + voice->voice : QStringLiteral("routed")) + " (read as " +
               *language + ", chosen in the panel)";
    // Tested before the plain held voice below, because a mix also sets voice and would otherwise
    // be logged as a single language's share.
    if (voice && bySentence) {
        std::vector<std::pair<QString, double>> present;
        for (const auto& [code, share] : shares)
            if (share > 0) present.emplace_back(code, share);
        std::stable_sort(present.begin(), present.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        QStringList parts;
        for (const auto& p : present) parts << p.first + " " + percent(p.first);
        return QStringLiteral("one voice for the mix, style ") + lastPiece(voice->voice).value_or("?") + " (" +
               parts.join(", ") + ")";
    }
    if (voice)
        return QStringLiteral("held in ") + voice->voice + " (" + voice->code + " " + percent(voice->code) +
               " of the read)";
    if (supertonic) return QStringLiteral("routed (") + *supertonic + " " + percent(*supertonic) + " of the read)";
    return std::nullopt;
}

// Weighs the declared languages over all the texts, then settles on one of three outcomes: the
// language asked for, the voice of the heaviest language, or one voice for a mix. When voice stays
// empty, the reading is routed run by run.
Hold hold(const QStringList& texts, const std::vector<LanguagePref>& languages,
                          const std::optional<QString>& readAs, bool oneVoice) {
    const std::map<QString, double> weights = LanguageRouter::readWeights(texts, languages);
    auto weightOf = [&](const QString& code) {
        auto it = weights.find(code);
        return it == weights.end() ? 0.0 : it->second;
    };
    double total = 0;
    for (const auto& w : weights) total += w.second;

    Hold h;
    // With no weight at all, every share is set to 0 instead of dividing by zero.
    for (const auto& [code, w] : weights) h.shares[code] = total > 0 ? w / total : 0;

    std::optional<LanguagePref> top;
    for (const LanguagePref& l : languages) {
        const double w = weightOf(l.code);
        // The strict comparison gives a tie to the language declared first, and a language that
        // does not occur is never the top one.
        if (w > 0 && (!top || w > weightOf(top->code))) top = l;
    }
    std::optional<LanguagePref> st;
    for (const LanguagePref& l : languages) {
        if (l.provider != Provider::supertonic) continue;
        // Unlike the top language, this one may have no weight: the first Supertonic language
        // stands until a heavier one is found.
        if (!st || weightOf(l.code) > weightOf(st->code)) st = l;
    }
    if (st) h.supertonic = st->code;

    // A declared choice overrides the weights. Only a Supertonic voice is held for it; with
    // another provider the language is recorded and voice stays empty. An undeclared code is
    // ignored and the weights decide.
    if (readAs) {
        if (auto chosen = declared(languages, *readAs)) {
            if (chosen->provider == Provider::supertonic) h.voice = chosen;
            h.language = readAs;
            h.chosen = true;
            return h;
        }
    }
    if (!top) return h;
    h.language = top->code;
    // Without a mix, only a Supertonic voice is held for the whole reading. A Supertonic top
    // language also skips the mix search, since its voice can be carried to other languages.
    if (!oneVoice || top->provider == Provider::supertonic) {
        if (top->provider == Provider::supertonic) h.voice = top;
        return h;
    }
    std::vector<LanguagePref> present;
    for (const LanguagePref& l : languages)
        if (weightOf(l.code) > 0) present.push_back(l);
    const std::optional<LanguagePref> primary =
        languages.empty() ? std::nullopt : std::optional<LanguagePref>(languages.front());
    if (auto mix = mixVoice(present, *top, primary)) {
        h.voice = mix;
        // Tells heldVoice() to choose the language anew for each sentence, even where a run has
        // the held code.
        h.bySentence = true;
    }
    return h;
}

std::optional<LanguagePref> sharedVoice(const QStringList& texts, const std::vector<LanguagePref>& languages) {
    return hold(texts, languages, std::nullopt, oneVoiceForMixes.load()).voice;
}

std::optional<LanguagePref> panelLanguage(const QString& text, const std::vector<LanguagePref>& languages,
                                                  const std::optional<QString>& readAs) {
    const Hold h = hold(textsOf(Splitter::sentences(text)), languages, readAs, oneVoiceForMixes.load());
    // A mix voice is put together by mixVoice() and need not be one the user declared, so the
    // panel gets the declared entry of the main language instead.
    if (!h.bySentence && h.voice) return h.voice;
    if (h.language)
        if (auto l = declared(languages, *h.language)) return l;
    if (languages.empty()) return std::nullopt;
    return languages.front();
}

// With nothing declared, the result is a Kokoro entry for "en-US" with an empty voice id. A single
// language is returned without splitting or weighing the text.
LanguagePref pickerLanguage(const QString& text, const std::vector<LanguagePref>& languages) {
    if (languages.empty()) return LanguagePref{QStringLiteral("en-US"), Provider::kokoro, QString()};
    if (languages.size() == 1) return languages.front();
    return panelLanguage(text, languages, std::nullopt).value_or(languages.front());
}

// Finds a speaker who can read all the languages present: the first candidate that is Supertonic
// or has a Supertonic partner lends the style, and the main language gives the code.
std::optional<LanguagePref> mixVoice(const std::vector<LanguagePref>& present, const LanguagePref& main,
                                             const std::optional<LanguagePref>& primary) {
    QSet<QString> bases;
    for (const LanguagePref& l : present) bases.insert(base(l.code));
    // Regional variants count once: "en-US" with "en-GB" is one base, so there is no mix to cover.
    if (bases.size() < 2) return std::nullopt;
    const QSet<QString> covered = ProviderRegistry::supertonicLanguages() & oneVoiceLanguages();
    if (!covered.contains(bases)) return std::nullopt;

    std::vector<LanguagePref> candidates;
    // The first declared language is tried first, even when it does not occur in the text. Repeats
    // among the candidates do no harm, since the loop ends at the first that qualifies.
    if (primary) candidates.push_back(*primary);
    candidates.push_back(main);
    candidates.insert(candidates.end(), present.begin(), present.end());
    for (const LanguagePref& c : candidates) {
        const auto key = VoicePartners::key(c);
        if (!key) continue;
        const bool qualifies = c.provider == Provider::supertonic ||
                               VoicePartnerTable::partners().value(*key).contains(QStringLiteral("st"));
        if (!qualifies) continue;
        const auto style = supertonicStyle(c);
        if (!style) return std::nullopt;
        // With main language "fr-FR" and style "M1" the voice is "st_fr_M1", whichever candidate
        // gave the style.
        return LanguagePref{main.code, Provider::supertonic, QStringLiteral("st_") + base(main.code) + "_" + *style};
    }
    return std::nullopt;
}

// The style is what follows the three-character "st_" prefix, taken from the voice's own key or,
// for another provider, from its Supertonic partner in the table.
std::optional<QString> supertonicStyle(const LanguagePref& pref) {
    const auto key = VoicePartners::key(pref);
    if (!key) return std::nullopt;
    if (pref.provider == Provider::supertonic) return key->mid(3);
    const auto row = VoicePartnerTable::partners().value(*key);
    auto it = row.find(QStringLiteral("st"));
    if (it == row.end()) return std::nullopt;
    return it.value().mid(3);
}

std::optional<LanguagePref> heldVoice(const LanguagePref& held, const QString& text,
                                              const std::vector<LanguageRun>& runs, bool bySentence) {
    // A sentence with a run in the held language keeps the held voice, but only if that language
    // can read every other run too; one unreadable run gives none. A sentence without such a run,
    // or any sentence of a mix, goes on to its own main language in the same style.
    if (!bySentence && std::any_of(runs.begin(), runs.end(), [&](const LanguageRun& r) { return r.code == held.code; })) {
        for (const LanguageRun& r : runs)
            if (!LanguageRouter::canRead(held.code, textOf(text, r))) return std::nullopt;
        return held;
    }
    const auto main = LanguageRouter::mainLanguage(runs, text);
    if (!main) return std::nullopt;
    return supertonic(held, *main);
}

std::optional<LanguagePref> wholeSentenceVoice(const QString& text, const std::vector<LanguageRun>& runs,
                                                       const std::optional<LanguagePref>& held, bool bySentence) {
    if (!held) return std::nullopt;
    // A run without a language rules out a single voice for the sentence, before the held one is
    // considered.
    if (std::any_of(runs.begin(), runs.end(), [](const LanguageRun& r) { return !r.code; })) return std::nullopt;
    return heldVoice(*held, text, runs, bySentence);
}

std::vector<LanguageRun> runs(const QString& text, const std::vector<LanguagePref>& languages,
                                      const std::optional<QString>& readAs) {
    std::vector<LanguageRun> out = LanguageRouter::route(text, languages, std::nullopt);
    // Folding works on the runs that routing found, so it has to come second.
    if (readAs) out = LanguageRouter::fold(out, *readAs, text);
    return out;
}

std::vector<LanguageRun> runs(int index, const QStringList& texts, const std::vector<LanguagePref>& languages,
                                      const std::optional<LanguagePref>& held, const std::optional<QString>& readAs) {
    const QString& text = texts.at(index);
    std::vector<LanguageRun> out;
    // A text without letters, such as "2." or "1984", gives routing nothing to judge by, so it
    // borrows a language from its neighbours.
    if (LanguageRouter::hasLetters(text)) {
        out = LanguageRouter::route(text, languages, std::nullopt);
    } else {
        std::optional<QString> prev, next;
        // Looks back past other letterless texts to the nearest one with letters and takes the
        // language of its last run, the one closest to this text. The search stops there even if
        // that run has no language.
        for (int i = index - 1; i >= 0; --i) {
            if (!LanguageRouter::hasLetters(texts.at(i))) continue;
            const auto r = LanguageRouter::route(texts.at(i), languages, std::nullopt);
            if (!r.empty()) prev = r.back().code;
            break;
        }
        // The same search forwards, where the first run is the closest.
        for (int i = index + 1; i < texts.size(); ++i) {
            if (!LanguageRouter::hasLetters(texts.at(i))) continue;
            const auto r = LanguageRouter::route(texts.at(i), languages, std::nullopt);
            if (!r.empty()) next = r.front().code;
            break;
        }
        static const IcuRegex listMarker(QStringLiteral("^\\s*\\d+[.)]\\s*$"));
        const std::optional<QString> heldCode = held ? std::optional<QString>(held->code) : std::nullopt;
        // A list marker such as "2." or "12)" belongs to the item after it, so the next language
        // comes first; anything else, such as "1984", continues the previous one. The held
        // language serves only when neither side has one.
        const std::optional<QString> neutral = listMarker.contains(text) ? (next ? next : prev ? prev : heldCode)
                                                                         : (prev ? prev : next ? next : heldCode);
        out = LanguageRouter::route(text, languages, neutral);
    }
    if (readAs) out = LanguageRouter::fold(out, *readAs, text);
    return out;
}

std::vector<LanguageRun> runs(const SentencePtr& sentence, const std::vector<SentencePtr>& sentences,
                                      const std::vector<LanguagePref>& languages,
                                      const std::optional<LanguagePref>& held, const std::optional<QString>& readAs) {
    if (!LanguageRouter::hasLetters(sentence->text)) {
        // The search compares the pointers, not the texts, so of two sentences reading "1." each
        // finds its own neighbours. A sentence not in the list is routed by its text alone.
        auto it = std::find(sentences.begin(), sentences.end(), sentence);
        if (it != sentences.end())
            return runs(static_cast<int>(it - sentences.begin()), textsOf(sentences), languages, held, readAs);
    }
    return runs(sentence->text, languages, readAs);
}

std::vector<PlannedRun> plan(const std::vector<LanguageRun>& runs, const QString& text,
                                             const std::vector<LanguagePref>& languages,
                                             const QSet<QString>& romanizable, const std::optional<QString>& readAs) {
    std::map<QString, QString> hints;  // main code → the one foreign language it romanises
    // Answers whether the main language's voice can also say a foreign run. Latin and neutral
    // characters always pass, as do the main language's own scripts; Chinese or Japanese
    // characters pass only through a romanisation hint. An undeclared main language can say
    // nothing.
    auto canSay = [&](const QString& mainCode, const QString& runCode, const QString& runText) {
        const auto main = declared(languages, mainCode);
        if (!main) return false;
        const std::set<CharScript> scripts = scriptsOf(runText);
        std::set<CharScript> own = LanguageRouter::scripts(mainCode);
        own.insert(CharScript::latin);
        own.insert(CharScript::neutral);
        if (subset(scripts, own)) return true;
        const QString hint = base(runCode);
        if (main->provider == Provider::kokoro && romanizes(*main) && romanizable.contains(hint) &&
            subset(scripts, {CharScript::han, CharScript::kana, CharScript::latin, CharScript::neutral})) {
            auto it = hints.find(mainCode);
            // Each main language gets one hint. Once "ja" is recorded for "en-US", another "ja"
            // run passes, but a "zh" run that needs romanising does not. The first run accepted
            // therefore decides for the rest of the sentence.
            if (it == hints.end() || it->second == hint) {
                hints[mainCode] = hint;
                return true;
            }
        }
        return false;
    };
    // Merging calls canSay, which fills the hints as it goes, so the loop below can read them only
    // after this.
    const std::vector<LanguageRun> merged = LanguageRouter::oneVoice(runs, text, readAs, canSay);
    std::vector<PlannedRun> out;
    for (const LanguageRun& run : merged) {
        std::optional<QString> romanize;
        if (run.code) {
            const auto lang = declared(languages, *run.code);
            const std::set<CharScript> scripts = scriptsOf(textOf(text, run));
            // Only a run that holds han or kana carries the hint; a purely Latin run in the same
            // voice goes out without one.
            if (lang && romanizes(*lang) && (scripts.count(CharScript::han) || scripts.count(CharScript::kana))) {
                auto it = hints.find(*run.code);
                if (it != hints.end()) romanize = it->second;
            }
        }
        // A run without a language is kept as well, with no hint, so the plan has one entry for
        // each merged run, in order.
        out.push_back({run, romanize});
    }
    return out;
}

}  // namespace VoicePlanning
