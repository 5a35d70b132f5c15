#include "synthesis/VoiceTexts.h"

namespace VoiceTexts {

QString interfaceLocale() { return L10n::language().locale().bcp47Name(); }

}  // namespace VoiceTexts
