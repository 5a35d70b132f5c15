#pragma once
// Plain output lines of the developer modes, written and flushed at once, and
// their argument reading.
#include <QString>
#include <QStringList>
#include <optional>

namespace ModeOutput {
void line(const QString& text);       // standard output
void errorLine(const QString& text);  // standard error
// The text in double quotes, with backslash escapes for quotes, backslashes and line breaks.
QString debugForm(const QString& text);
// The single argument after the option's first occurrence, whatever it begins with.
std::optional<QString> optionValue(const QStringList& arguments, const QString& option);
}
