#pragma once
// Interface texts of the voice subsystem (looked up with L) and the locale
// that language names are given in.
#include <QString>

#include "core/L10n.h"

namespace VoiceTexts {
// The interface locale as a language tag ("en", "ja", "zh", ...).
QString interfaceLocale();
// The engine's name of who reads a voice ("festival slt (why)") with the
// reasons the engine gives in English said in the interface language.
QString spokenBy(const QString& engineName);
}  // namespace VoiceTexts
