#pragma once
// What --context-probe types: a text cut into chunks of at least 16 UTF-16
// units (the last one shorter), each posted as one burst of keys. A
// surrogate pair is never split. Pure; any thread.
#include <QString>
#include <QStringList>

namespace ContextProbe {
inline constexpr int chunkUnits = 16;
QStringList typingChunks(const QString& text);
}  // namespace ContextProbe
