#pragma once
// Canonical spellings of a few product names (README, VS Code, GitHub...),
// unless the user's own vocabulary spells the name its own way. Pure; any thread.
#include <QString>
#include <QStringList>

namespace KnownTerms {
QString apply(const QString& text, const QString& language, const QStringList& own);
}
