/*
 * Wraps ICU's regular expressions for QString callers. The constructor compiles the pattern once,
 * and each search makes its own matcher from it over an ICU copy of the text. Both sides count in
 * UTF-16 units, so ICU's positions serve as QString indices without conversion. A pattern that
 * fails to compile leaves no compiled object: searches then find nothing and replacements return
 * the text unchanged.
 */
#include "platform/text/IcuRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

static icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

QString RegexMatch::captured(const QString& text, int group) const {
    // The negative start marks a group that took no part, which yields an empty string like an
    // unknown group number.
    if (group < 0 || group >= static_cast<int>(groups.size()) || groups[group].first < 0) return {};
    return text.mid(groups[group].first, groups[group].second);
}

struct IcuRegex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
    QString error;
};

IcuRegex::IcuRegex(const QString& pattern, int options) : pattern_(pattern), impl_(std::make_unique<Impl>()) {
    uint32_t flags = 0;
    if (options & CaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & Multiline) flags |= UREGEX_MULTILINE;
    if (options & DotAll) flags |= UREGEX_DOTALL;
    if (options & Comments) flags |= UREGEX_COMMENTS;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    impl_->pattern.reset(icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
    if (U_FAILURE(status)) {
        impl_->pattern.reset();
        impl_->error = QStringLiteral("%1 at offset %2").arg(QString::fromLatin1(u_errorName(status))).arg(parseError.offset);
    }
}

IcuRegex::~IcuRegex() = default;

bool IcuRegex::isValid() const { return impl_->pattern != nullptr; }

QString IcuRegex::errorText() const { return impl_->error; }

static RegexMatch readMatch(icu::RegexMatcher& m) {
    UErrorCode status = U_ZERO_ERROR;
    RegexMatch r;
    r.start = m.start(status);
    r.length = m.end(status) - r.start;
    int count = m.groupCount();
    for (int g = 0; g <= count; ++g) {
        int s = m.start(g, status);
        int e = m.end(g, status);
        // For (\d+)|(x) on "ab12", group 1 runs from 2 to 4 and is stored as (2, 2); group 2 took
        // no part and becomes (-1, 0).
        r.groups.emplace_back(s, s < 0 ? 0 : e - s);
    }
    return r;
}

bool IcuRegex::contains(const QString& text) const { return firstMatch(text).has_value(); }

bool IcuRegex::matchesEntirely(const QString& text) const {
    if (!isValid()) return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    return U_SUCCESS(status) && m->matches(status) && U_SUCCESS(status);
}

std::optional<RegexMatch> IcuRegex::firstMatch(const QString& text, int from) const {
    if (!isValid() || from < 0 || from > text.size()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string rather than copying it, so input has to be a named local
    // that outlives m.
    icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status)) return std::nullopt;
    // Searching from an index leaves the earlier text visible, so a lookbehind or \b at `from`
    // still sees the character before it.
    if (!m->find(from, status) || U_FAILURE(status)) return std::nullopt;
    return readMatch(*m);
}

std::vector<RegexMatch> IcuRegex::allMatches(const QString& text) const {
    std::vector<RegexMatch> out;
    if (!isValid()) return out;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status)) return out;
    // ICU steps forward after an empty match, so a pattern such as a* cannot hold this loop in
    // place.
    while (m->find() ) {
        out.push_back(readMatch(*m));
    }
    return out;
}

QString IcuRegex::replaceAll(const QString& text, const QString& replacement) const {
    if (!isValid()) return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status)) return text;
    // A replacement naming a group the pattern lacks sets an error status, and the caller gets the
    // original text back.
    icu::UnicodeString result = m->replaceAll(toIcu(replacement), status);
    if (U_FAILURE(status)) return text;
    return QString(reinterpret_cast<const QChar*>(result.getBuffer()), result.length());
}

QString IcuRegex::replaceAll(const QString& text, const std::function<QString(const RegexMatch&)>& replacer) const {
    QString out;
    int last = 0;
    for (const RegexMatch& m : allMatches(text)) {
        // Copies the gap since the previous match. For \d+ on "a1b22" the matches are 1 to 2 and 3
        // to 5, so "a" and "b" are copied around the two replacements and the tail is empty.
        out += QStringView(text).mid(last, m.start - last);
        out += replacer(m);
        last = m.end();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString IcuRegex::escape(const QString& literal) {
    // Escaping each metacharacter (rather than \Q...\E) keeps a literal "\E" literal.
    static const QString meta = QStringLiteral("\\^$.|?*+()[]{}-/#&~ ");
    QString out;
    out.reserve(literal.size() * 2);
    for (QChar c : literal) {
        if (meta.contains(c)) out += '\\';
        out += c;
    }
    return out;
}
