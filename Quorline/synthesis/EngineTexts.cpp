/*
 * Looks each interface text up by its English key, and recognises a failure text with an unknown
 * cause by building the same text again and comparing what surrounds the cause.
 */
#include "synthesis/EngineTexts.h"

#include "core/L10n.h"

namespace EngineTexts {

QString text(const char* key) { return L(QString::fromUtf8(key)); }

QString firstRun() { return text("First run — installing the engine, a few minutes…"); }
QString warming() { return text("Warming up the voice…"); }
QString setupFailed() { return text("Engine setup failed — see Console for details"); }
QString didNotStartIn(const QString& folder) {
    return L(QStringLiteral("Voice engine did not start — see %@/tts.log"), folder);
}
QString didNotStart() { return text("Voice engine did not start"); }
QString didNotStartBecause(const QString& cause, const QString& folder) {
    return L(QStringLiteral("Voice engine did not start (%@) — see %@/tts.log"), cause, folder);
}
bool saysDidNotStartBecause(const QString& text, const QString& folder) {
    // The text around the cause, in the interface language.
    const QString marker = QStringLiteral("\u0001");
    // The control character stands in for the cause, so its position splits the translated text
    // into a beginning and an end.
    const QString shape = didNotStartBecause(marker, folder);
    const qsizetype at = shape.indexOf(marker);
    // The size must be strictly greater: an empty cause doesn't match, and the beginning and end
    // can't overlap in a short text.
    return at >= 0 && text.size() > shape.size() - marker.size() && text.startsWith(shape.left(at)) &&
           text.endsWith(shape.mid(at + marker.size()));
}

}  // namespace EngineTexts
