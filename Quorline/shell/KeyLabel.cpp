/*
 * Turns a stored key label into display text: the words Right, Left and Space are translated,
 * while modifier symbols and other key names pass through unchanged.
 */
#include "shell/KeyLabel.h"

#include "core/L10n.h"

QString keyPart(const KeyCombo& combo) {
    static const QString symbols = QStringLiteral("\u2303\u2325\u21e7\u2318");
    qsizetype i = 0;
    while (i < combo.label.size() && symbols.contains(combo.label[i])) ++i;
    return combo.label.mid(i);
}

QString displayLabel(const KeyCombo& combo) {
    const QString& label = combo.label;
    if (label.startsWith(QStringLiteral("Right "))) return L(QStringLiteral("Right %@"), label.mid(6));
    if (label.startsWith(QStringLiteral("Left "))) return L(QStringLiteral("Left %@"), label.mid(5));
    // For "⌃Space", chopped(5) drops just the word, so the symbol stays in front.
    if (keyPart(combo) == QStringLiteral("Space")) return label.chopped(5) + L(QStringLiteral("Space"));
    return label;
}
