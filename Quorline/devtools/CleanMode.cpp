// --clean [text] [--no-markdown]: the spoken text that Markdown cleaning
// makes of a text (all of standard input when no text is given).
#include <QFile>
#include <QStringDecoder>

#include "core/Markdown.h"
#include "devtools/ModeOutput.h"
#include "shell/app/DevModes.h"

QL_DEV_MODE(clean, "--clean") {
    QString text;
    if (const auto given = DevModes::optionalValue(arguments, flagIndex + 1)) {
        text = *given;
    } else {
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly)) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
            const QString decoded = utf8.decode(in.readAll());
            text = utf8.hasError() ? QString() : decoded;  // not UTF-8: the empty text
        }
    }
    const bool markdown = !arguments.contains(QStringLiteral("--no-markdown"));
    ModeOutput::line(Markdown::parse(text, markdown).spoken);
    return 0;
}
