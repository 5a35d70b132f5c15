/*
 * Builds the text forms of values that checks show in their failure details. Plain values are
 * printed first, and list and optional only wrap text that is already printed, so textList,
 * numberList, optionalText and optionalNumber print their contents and then hand them on. Nothing
 * here keeps state between calls.
 */
#include "selfcheck/Describe.h"

#include <charconv>
#include <cmath>

namespace Describe {

QString quoted(const QString& text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default: out += c;
        }
    }
    return out + "\"";
}

QString debugQuoted(const QString& text) {
    QString out = QStringLiteral("\"");
    // Walks code points, not UTF-16 units, so a character made of two surrogates is classified and
    // written as one.
    for (char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        if (c == '"') out += QStringLiteral("\\\"");
        else if (c == '\\') out += QStringLiteral("\\\\");
        else if (c == '\n') out += QStringLiteral("\\n");
        else if (c == '\r') out += QStringLiteral("\\r");
        else if (c == '\t') out += QStringLiteral("\\t");
        else if (category == QChar::Other_Format || category == QChar::Other_Control ||
                 category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            out += QStringLiteral("\\u{") + QString::number(static_cast<uint>(c), 16).toUpper() + "}";
        else out += QString::fromUcs4(&c, 1);
    }
    return out + "\"";
}

QString number(double value) {
    // NaN and the infinities must leave before the ".0" step below, which would turn "inf" into
    // "inf.0".
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminator, so the length comes from the end pointer.
    QString s = QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
    // 2 is printed as "2" and becomes "2.0"; 1e+20 has an exponent and stays as it is.
    if (!s.contains('.') && !s.contains('e')) s += QStringLiteral(".0");
    return s;
}

QString optionalText(const std::optional<QString>& text) {
    // A text that is present but empty prints as Optional(""), so it can be told from an absent
    // one.
    return text ? optional(quoted(*text)) : QStringLiteral("nil");
}

QString optionalNumber(const std::optional<double>& value) {
    return value ? optional(number(*value)) : QStringLiteral("nil");
}

QString list(const QStringList& printed) { return "[" + printed.join(QStringLiteral(", ")) + "]"; }

QString textList(const QStringList& texts) {
    QStringList printed;
    for (const QString& t : texts) printed << quoted(t);
    return list(printed);
}

QString numberList(const std::vector<double>& values) {
    QStringList printed;
    for (double v : values) printed << number(v);
    return list(printed);
}

QString range(int location, int length) { return QStringLiteral("{%1, %2}").arg(location).arg(length); }

QString rect(double x, double y, double width, double height) {
    return QStringLiteral("(%1, %2, %3, %4)").arg(number(x), number(y), number(width), number(height));
}

}  // namespace Describe
