/*
 * Writes UTF-8 lines to the standard streams, flushing after each one, and holds small helpers for
 * quoting text and reading options.
 */
#include "devtools/ModeOutput.h"

#include <cstdio>

namespace {
void write(FILE* stream, const QString& text) {
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}
}  // namespace

namespace ModeOutput {
void line(const QString& text) { write(stdout, text); }
void errorLine(const QString& text) { write(stderr, text); }
}  // namespace ModeOutput

std::optional<QString> ModeOutput::optionValue(const QStringList& arguments, const QString& option) {
    const auto at = arguments.indexOf(option);
    // An option that stands last has no value and gives the same answer as a missing one.
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    return arguments[at + 1];
}

QString ModeOutput::debugForm(const QString& text) {
    QString out = text;
    // Backslashes are doubled first; done later, the ones added for quotes and line breaks would
    // be doubled too.
    out.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\"")).replace('\n', QStringLiteral("\\n"));
    return '"' + out + '"';
}
