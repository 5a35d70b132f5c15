#pragma once
// Printed forms of values in check failure details: quoted texts, optionals,
// lists, numbers, ranges and rectangles.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace Describe {
// Between double quotes, with backslash escapes for quotes, backslashes,
// line breaks and tabs.
QString quoted(const QString& text);
// The same, with invisible characters (format and control characters, line
// and paragraph separators) written as \u{hex}: "a\u{200B}".
QString debugQuoted(const QString& text);
// Shortest decimal that reads back to the same value, at least one digit
// after the point: 2.0, 0.25.
QString number(double value);
inline QString number(int value) { return QString::number(value); }
inline QString number(long long value) { return QString::number(value); }
inline QString boolean(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
// "Optional(<form>)" or "nil".
inline QString optional(const std::optional<QString>& printedForm) {
    return printedForm ? QStringLiteral("Optional(") + *printedForm + ")" : QStringLiteral("nil");
}
QString optionalText(const std::optional<QString>& text);
QString optionalNumber(const std::optional<double>& value);
// "[a, b]" of already printed elements.
QString list(const QStringList& printedElements);
// "[\"a\", \"b\"]".
QString textList(const QStringList& texts);
QString numberList(const std::vector<double>& values);
// A UTF-16 range as location and length: "{3, 5}".
QString range(int location, int length);
// "(x, y, width, height)".
QString rect(double x, double y, double width, double height);
}
