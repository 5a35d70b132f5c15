#pragma once
// printf-style formats of interface texts ("%@", "%d", "%.1f", "%1$@"),
// filled in with typed arguments and a locale. Nothing here can crash on a
// bad format: a missing argument prints as nothing, a broken specifier as
// itself.
#include <QLocale>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

class FormatArg {
public:
    FormatArg(const QString& v) : value_(v) {}
    FormatArg(const char* v) : value_(QString::fromUtf8(v)) {}
    FormatArg(char16_t v) : value_(QString(QChar(v))) {}
    FormatArg(bool v) : value_(static_cast<long long>(v)) {}
    FormatArg(int v) : value_(static_cast<long long>(v)) {}
    FormatArg(long v) : value_(static_cast<long long>(v)) {}
    FormatArg(long long v) : value_(v) {}
    FormatArg(unsigned v) : value_(static_cast<unsigned long long>(v)) {}
    FormatArg(unsigned long v) : value_(static_cast<unsigned long long>(v)) {}
    FormatArg(unsigned long long v) : value_(v) {}
    FormatArg(double v) : value_(v) {}
    FormatArg(float v) : value_(static_cast<double>(v)) {}

    QString text() const;  // as "%@" shows it
    long long integer() const;
    unsigned long long unsignedInteger() const;
    double real() const;

private:
    std::variant<QString, long long, unsigned long long, double> value_;
};

namespace TextFormat {

// What a format expects of its arguments: for each argument position (from
// 0), the kind of specifier that reads it ("@", "s", "c", "d", "u", "f",
// "p"), with its length modifier ("ld", "lld"...). None when the format
// holds a specifier that cannot be read, or two specifiers read one position
// differently. Formats with equal signatures take the same arguments.
std::optional<std::vector<QString>> signature(const QString& format);

// Fills the format in; decimal separators follow the locale.
QString format(const QString& format, const std::vector<FormatArg>& args, const QLocale& locale);

}  // namespace TextFormat
