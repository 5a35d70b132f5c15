#include "core/KoreanParticles.h"

namespace KoreanParticles {

namespace {

enum class Ending { vowel, consonant, rieul };

// How the word that ends before `at` ends when read in Korean: a Hangul
// syllable by its final consonant, a digit as its Korean numeral is read,
// a Latin word by its last letter as an English name is read ("Quorline"
// ends in ㄴ, "Chrome" in ㅁ, "Apple" in ㄹ).
Ending endingBefore(const QString& text, int at) {
    static const QString closers = QString::fromUtf8("\"')]}\u201D\u2019\u300D\u300F");
    int k = at - 1;
    while (k >= 0 && closers.contains(text.at(k))) --k;
    if (k < 0) return Ending::vowel;
    const char16_t c = text.at(k).unicode();
    if (c >= 0xAC00 && c <= 0xD7A3) {
        const int final = (c - 0xAC00) % 28;
        return final == 0 ? Ending::vowel : final == 8 ? Ending::rieul : Ending::consonant;
    }
    if (c >= '0' && c <= '9') {
        // 영 삼 육 end in a consonant, 일 칠 팔 in ㄹ, 이 사 오 구 in a vowel.
        static constexpr Ending digits[] = {Ending::consonant, Ending::rieul,     Ending::vowel,
                                            Ending::consonant, Ending::vowel,     Ending::vowel,
                                            Ending::consonant, Ending::rieul,     Ending::rieul,
                                            Ending::vowel};
        return digits[c - '0'];
    }
    const char16_t lower = QChar::toLower(c);
    if (lower == 'l') return Ending::rieul;
    if (lower == 'm' || lower == 'n' || lower == 'g' || lower == 'k' || lower == 'p' || lower == 't')
        return Ending::consonant;
    if (lower == 'e' && k > 0) {
        // A silent final e: "Chrome", "Quorline" are read by the letter before it.
        const char16_t before = QChar::toLower(text.at(k - 1).unicode());
        if (before == 'l') return Ending::rieul;
        if (before == 'm' || before == 'n') return Ending::consonant;
    }
    return Ending::vowel;
}

struct Pair {
    const char16_t* written;
    const char16_t* afterConsonant;
    const char16_t* afterVowel;
    const char16_t* afterRieul;
};

constexpr Pair kPairs[] = {
    {u"이(가)", u"이", u"가", u"이"}, {u"을(를)", u"을", u"를", u"을"}, {u"은(는)", u"은", u"는", u"은"},
    {u"과(와)", u"과", u"와", u"과"}, {u"(으)로", u"으로", u"로", u"로"},
};

}  // namespace

QString resolve(const QString& text) {
    if (!text.contains(u'(')) return text;
    QString out = text;
    for (const Pair& p : kPairs) {
        const QString written = QString::fromUtf16(p.written);
        for (qsizetype at = out.indexOf(written); at >= 0; at = out.indexOf(written, at + 1)) {
            const Ending e = endingBefore(out, int(at));
            const char16_t* form = e == Ending::vowel ? p.afterVowel : e == Ending::rieul ? p.afterRieul : p.afterConsonant;
            out.replace(at, written.size(), QString::fromUtf16(form));
        }
    }
    return out;
}

}  // namespace KoreanParticles
