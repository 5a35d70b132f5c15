#pragma once
// Plain output lines of the developer modes, written and flushed at once.
#include <QString>

namespace ModeOutput {
void line(const QString& text);       // standard output
void errorLine(const QString& text);  // standard error
}
