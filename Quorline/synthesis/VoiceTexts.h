#pragma once
// Interface texts of the voice subsystem: looked up by their English text and
// filled in ("%@", "%1$@", "%d", "%3$d") in the interface language.
#include <QLocale>
#include <QString>
#include <QStringList>

namespace VoiceTexts {
QString text(const QString& english);
QString format(const QString& english, const QStringList& args);
// The interface locale as a language tag ("en", "ja", "zh-Hans", ...).
QString interfaceLocale();
}
