/*
 * Parses a printf-style format into specifiers, decides which argument each one reads, and either
 * describes those reads or prints them. parseAll and argumentReads serve both entry points:
 * signature turns the reads into a list of kinds by position, while format walks the specifiers,
 * copies the text between them and lets formatOne print each value. FormatArg converts whatever
 * type it holds to the one a specifier wants, so a mismatch yields some value and not an
 * exception.
 */
#include "core/TextFormat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

// The variant holds one of four types, so once three are ruled out std::get<double> finds its
// type. Doubles use the shortest form that reads back as the same value: 0.1 prints as 0.1.
QString FormatArg::text() const {
    if (auto s = std::get_if<QString>(&value_)) return *s;
    if (auto i = std::get_if<long long>(&value_)) return QString::number(*i);
    if (auto u = std::get_if<unsigned long long>(&value_)) return QString::number(*u);
    return QString::number(std::get<double>(value_), 'g', QLocale::FloatingPointShortest);
}

long long FormatArg::integer() const {
    if (auto i = std::get_if<long long>(&value_)) return *i;
    if (auto u = std::get_if<unsigned long long>(&value_)) return static_cast<long long>(*u);
    if (auto d = std::get_if<double>(&value_)) {
        if (!std::isfinite(*d)) return 0;
        // Casting a double outside the range of long long is undefined, so it is clamped first.
        // The limits sit slightly inside the true ones, about 9.223e18.
        if (*d >= 9.2e18) return std::numeric_limits<long long>::max();
        if (*d <= -9.2e18) return std::numeric_limits<long long>::min();
        return static_cast<long long>(*d);
    }
    // Text that is not a whole number gives 0, as toLongLong does on failure.
    return std::get<QString>(value_).toLongLong();
}

// Negative values wrap modulo 2^64: -1 becomes 18446744073709551615, which %x prints as sixteen f
// digits.
unsigned long long FormatArg::unsignedInteger() const {
    if (auto u = std::get_if<unsigned long long>(&value_)) return *u;
    return static_cast<unsigned long long>(integer());
}

double FormatArg::real() const {
    if (auto d = std::get_if<double>(&value_)) return *d;
    if (auto i = std::get_if<long long>(&value_)) return static_cast<double>(*i);
    if (auto u = std::get_if<unsigned long long>(&value_)) return static_cast<double>(*u);
    return std::get<QString>(value_).toDouble();
}

namespace TextFormat {

namespace {

// A number of -1 means the format did not give it. A width or precision written as * sets its Arg
// flag instead, and format fills in the number before printing.
struct Spec {
    int start = 0, end = 0;  // the specifier's units in the format
    int position = -1;       // "%n$": n - 1
    QString flags;
    int width = -1;
    bool widthArg = false;
    int widthPosition = -1;  // "*n$"
    int precision = -1;
    bool precisionArg = false;
    int precisionPosition = -1;
    QString length;
    QChar conversion;
    bool literalPercent = false;
};

// Returns -1 when no digit stands at i, which keeps an absent number apart from a written 0.
int readNumber(const QString& f, int& i) {
    long long v = 0;
    bool any = false;
    // isDigit also accepts digits of other scripts, whose code minus '0' is not their value, so
    // only ASCII ones pass.
    while (i < f.size() && f.at(i).isDigit() && f.at(i).unicode() < 128) {
        v = v * 10 + (f.at(i).unicode() - '0');
        if (v > 100000) v = 100000;  // widths beyond this are not formatting, they are a bad table
        any = true;
        ++i;
    }
    return any ? static_cast<int>(v) : -1;
}

// "n$" at `i`: the argument position n - 1, and `i` moved past it.
int readPosition(const QString& f, int& i) {
    // Reads ahead on a copy, so i is unchanged on failure: in %5d no $ follows the 5, and
    // parseSpec reads it again as the width.
    int j = i;
    const int n = readNumber(f, j);
    if (n <= 0 || j >= f.size() || f.at(j) != '$') return -1;
    i = j + 1;
    return n - 1;
}

// Parses the specifier whose "%" is at `at`; none when it cannot be read.
std::optional<Spec> parseSpec(const QString& f, int at) {
    Spec s;
    s.start = at;
    int i = at + 1;
    if (i >= f.size()) return std::nullopt;
    if (f.at(i) == '%') {
        s.literalPercent = true;
        s.end = i + 1;
        return s;
    }
    // The parts are read in printf's fixed order. For %08.3f no position is found, the flags take
    // the 0, the width is 8 and the precision 3.
    s.position = readPosition(f, i);
    while (i < f.size() && QStringLiteral("-+ #0'").contains(f.at(i))) s.flags += f.at(i++);
    if (i < f.size() && f.at(i) == '*') {
        s.widthArg = true;
        ++i;
        s.widthPosition = readPosition(f, i);
    } else {
        s.width = readNumber(f, i);
    }
    if (i < f.size() && f.at(i) == '.') {
        ++i;
        if (i < f.size() && f.at(i) == '*') {
            s.precisionArg = true;
            ++i;
            s.precisionPosition = readPosition(f, i);
        } else {
            // A dot without digits means precision 0: readNumber gives -1 and max lifts it, so %.f
            // prints no decimals.
            s.precision = std::max(0, readNumber(f, i));
        }
    }
    // The two-letter modifiers come first; if l were tried before ll, %lld would leave an l where
    // the conversion is expected and be rejected.
    static const QStringList lengths = {"hh", "ll", "h", "l", "q", "L", "z", "t", "j"};
    for (const QString& l : lengths) {
        if (f.mid(i, l.size()) == l) {
            // Stored as ll so that %qd and %lld get equal signatures.
            s.length = l == "q" ? QStringLiteral("ll") : l;
            i += static_cast<int>(l.size());
            break;
        }
    }
    if (i >= f.size()) return std::nullopt;
    const QChar c = f.at(i);
    if (!QStringLiteral("@dDiuUxXoOfFeEgGaAcCsSp").contains(c)) return std::nullopt;
    s.conversion = c;
    s.end = i + 1;
    return s;
}

// Conversions that print the same kind of argument differently share a kind, so %x and %u match in
// a signature. The length stays for numbers (%ld gives ld) and is dropped for text, characters and
// pointers.
QString kindOf(const Spec& s) {
    const char16_t c = s.conversion.unicode();
    QString kind;
    switch (c) {
    case '@': return QStringLiteral("@");
    case 's': case 'S': return QStringLiteral("s");
    case 'c': case 'C': return QStringLiteral("c");
    case 'p': return QStringLiteral("p");
    case 'd': case 'D': case 'i': kind = QStringLiteral("d"); break;
    case 'u': case 'U': case 'x': case 'X': case 'o': case 'O': kind = QStringLiteral("u"); break;
    default: kind = QStringLiteral("f"); break;
    }
    return s.length + kind;
}

struct Parsed {
    std::vector<Spec> specs;
    bool broken = false;
};

Parsed parseAll(const QString& f) {
    Parsed p;
    for (int i = 0; i < f.size();) {
        if (f.at(i) != '%') {
            ++i;
            continue;
        }
        auto s = parseSpec(f, i);
        if (!s) {
            // Only the percent sign is skipped, and its text stays outside specs, so format copies
            // it unchanged. The sign at the end of "50%" takes this path.
            p.broken = true;
            ++i;
            continue;
        }
        p.specs.push_back(*s);
        i = s->end;
    }
    return p;
}

// Assigns argument positions the way printf does: explicit "n$" positions,
// otherwise one after another (a "*" takes its own argument first).
struct Reads {
    std::vector<std::pair<int, QString>> reads;  // (position, kind) in format order
};

// %*.*f alone reads positions 0, 1 and 2. An explicit position does not move next, so in "%2$@ %@"
// the second specifier reads position 0.
Reads argumentReads(const std::vector<Spec>& specs, std::vector<std::array<int, 3>>* perSpec = nullptr) {
    Reads r;
    int next = 0;
    for (const Spec& s : specs) {
        std::array<int, 3> argSlots{-1, -1, -1};  // width, precision, value
        if (!s.literalPercent) {
            if (s.widthArg) {
                argSlots[0] = s.widthPosition >= 0 ? s.widthPosition : next++;
                r.reads.emplace_back(argSlots[0], QStringLiteral("d"));
            }
            if (s.precisionArg) {
                argSlots[1] = s.precisionPosition >= 0 ? s.precisionPosition : next++;
                r.reads.emplace_back(argSlots[1], QStringLiteral("d"));
            }
            argSlots[2] = s.position >= 0 ? s.position : next++;
            r.reads.emplace_back(argSlots[2], kindOf(s));
        }
        // Pushed for literal percents too, so perSpec keeps the same indices as specs, which
        // format relies on.
        if (perSpec) perSpec->push_back(argSlots);
    }
    return r;
}

// The width counts UTF-16 units and never shortens the body. The - flag wins over 0.
QString pad(QString body, const Spec& s, bool numeric) {
    if (s.width <= 0 || body.size() >= s.width) return body;
    const int missing = s.width - static_cast<int>(body.size());
    if (s.flags.contains('-')) return body + QString(missing, ' ');
    if (numeric && s.flags.contains('0')) {
        // Zeros go between the sign and the digits: -5 at width 4 becomes -005.
        int signLength = (!body.isEmpty() && (body.at(0) == '-' || body.at(0) == '+' || body.at(0) == ' ')) ? 1 : 0;
        return body.left(signLength) + QString(missing, '0') + body.mid(signLength);
    }
    return QString(missing, ' ') + body;
}

QString withSign(QString digits, bool negative, const Spec& s) {
    if (negative) return "-" + digits;
    if (s.flags.contains('+')) return "+" + digits;
    if (s.flags.contains(' ')) return " " + digits;
    return digits;
}

QString formatReal(double v, const Spec& s, const QLocale& locale) {
    const char16_t c = s.conversion.unicode();
    if (!std::isfinite(v)) {
        QString t = std::isnan(v) ? QStringLiteral("nan") : QStringLiteral("inf");
        if (QChar(c).isUpper()) t = t.toUpper();
        return withSign(t, std::signbit(v) && !std::isnan(v), s);
    }
    // With at most 100 decimals, and at most 309 digits before the point in a double, the text
    // fits the 512-byte buffer below.
    const int precision = s.precision >= 0 ? std::min(s.precision, 100) : 6;
    QString text;
    if (c == 'a' || c == 'A') {
        text = QString::asprintf(c == 'a' ? "%.*a" : "%.*A", precision, std::fabs(v));
    } else {
        // Correctly rounded and free of the process locale, as printf in the C locale.
        std::chars_format form = std::chars_format::fixed;
        if (c == 'e' || c == 'E') form = std::chars_format::scientific;
        if (c == 'g' || c == 'G') form = std::chars_format::general;
        char buf[512];
        auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), form, precision);
        text = r.ec == std::errc() ? QString::fromLatin1(buf, static_cast<int>(r.ptr - buf)) : QStringLiteral("0");
        if (QChar(c).isUpper()) text = text.toUpper();
        // to_chars writes a point whatever the locale, so it is swapped here: 2.5 with %.1f
        // becomes 2,5 in a German locale.
        text.replace('.', locale.decimalPoint());
    }
    // The sign comes from the value before rounding, so -0.04 with %.1f prints -0.0.
    return withSign(text, std::signbit(v), s);
}

QString formatOne(const Spec& s, const FormatArg* arg, const QLocale& locale) {
    // A missing argument yields nothing at all, not even the padding of its width.
    if (!arg) return {};
    const char16_t c = s.conversion.unicode();
    switch (c) {
    case '@': case 's': case 'S': {
        QString t = arg->text();
        if (s.precision >= 0) t = t.left(s.precision);
        return pad(t, s, false);
    }
    case 'c': case 'C': {
        const unsigned long long u = arg->unsignedInteger();
        // Zero, surrogates and values past the last code point leave only the padding.
        if (u == 0 || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return pad(QString(), s, false);
        const char32_t cp = static_cast<char32_t>(u);
        return pad(QString::fromUcs4(&cp, 1), s, false);
    }
    case 'd': case 'D': case 'i': {
        const long long v = arg->integer();
        // Negating in unsigned arithmetic covers the smallest long long, whose magnitude
        // 9223372036854775808 does not fit the signed type.
        const unsigned long long magnitude = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        QString digits = QString::number(magnitude);
        // Precision is the least number of digits: %.3d of 5 gives 005. Giving one also turns zero
        // padding off through pad's last argument, so %06.3d puts three spaces before 005.
        if (s.precision >= 0 && digits.size() < s.precision) digits = QString(s.precision - digits.size(), '0') + digits;
        return pad(withSign(digits, v < 0, s), s, s.precision < 0);
    }
    case 'u': case 'U': case 'x': case 'X': case 'o': case 'O': case 'p': {
        const unsigned long long v = arg->unsignedInteger();
        const int base = (c == 'x' || c == 'X' || c == 'p') ? 16 : (c == 'o' || c == 'O') ? 8 : 10;
        QString digits = QString::number(v, base);
        if (c == 'X') digits = digits.toUpper();
        if (s.precision >= 0 && digits.size() < s.precision) digits = QString(s.precision - digits.size(), '0') + digits;
        // The # flag adds no prefix to zero, while %p prints one for zero too.
        if (c == 'p' || (s.flags.contains('#') && base == 16 && v != 0)) digits = (c == 'X' ? "0X" : "0x") + digits;
        return pad(digits, s, s.precision < 0);
    }
    default: return pad(formatReal(arg->real(), s, locale), s, true);
    }
}

}  // namespace

std::optional<std::vector<QString>> signature(const QString& f) {
    const Parsed p = parseAll(f);
    if (p.broken) return std::nullopt;
    // Ordered by position, not by place in the text, so a translation may swap %1$@ and %2$d and
    // keep its signature.
    std::map<int, QString> byPosition;
    for (const auto& [position, kind] : argumentReads(p.specs).reads) {
        auto [it, inserted] = byPosition.emplace(position, kind);
        if (!inserted && it->second != kind) return std::nullopt;
    }
    std::vector<QString> out;
    // "%2$@" on its own gives an empty kind for position 0, then @.
    for (const auto& [position, kind] : byPosition) {
        while (static_cast<int>(out.size()) < position) out.push_back(QString());  // a gap is read by nothing
        out.push_back(kind);
    }
    return out;
}

// Unlike signature, this goes on when the format is broken and prints the specifiers that could be
// read.
QString format(const QString& f, const std::vector<FormatArg>& args, const QLocale& locale) {
    const Parsed p = parseAll(f);
    std::vector<std::array<int, 3>> argSlots;
    argumentReads(p.specs, &argSlots);
    auto argAt = [&](int position) -> const FormatArg* {
        return position >= 0 && position < static_cast<int>(args.size()) ? &args[position] : nullptr;
    };
    QString out;
    int last = 0;
    for (size_t k = 0; k < p.specs.size(); ++k) {
        // A copy, because a * width or precision is written into it below.
        Spec s = p.specs[k];
        out += QStringView(f).mid(last, s.start - last);
        last = s.end;
        if (s.literalPercent) {
            out += '%';
            continue;
        }
        if (s.widthArg) {
            const FormatArg* w = argAt(argSlots[k][0]);
            long long width = w ? w->integer() : 0;
            // A negative width argument means left-justified, as in printf: -8 becomes the - flag
            // and width 8. A missing one counts as 0, which pad treats as no width.
            if (width < 0) {
                s.flags += '-';
                width = -width;
            }
            s.width = static_cast<int>(std::min(width, 100000LL));
        }
        if (s.precisionArg) {
            const FormatArg* pr = argAt(argSlots[k][1]);
            // A missing or negative argument counts as no precision, so %.*f falls back to 6
            // decimals.
            const long long precision = pr ? pr->integer() : -1;
            s.precision = precision < 0 ? -1 : static_cast<int>(std::min(precision, 100000LL));
        }
        out += formatOne(s, argAt(argSlots[k][2]), locale);
    }
    // Copies the text after the last specifier, or the whole format when there is none.
    out += QStringView(f).mid(last);
    return out;
}

}  // namespace TextFormat
