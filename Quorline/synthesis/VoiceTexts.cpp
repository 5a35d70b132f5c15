#include "synthesis/VoiceTexts.h"

#include <utility>

namespace VoiceTexts {

QString interfaceLocale() { return L10n::language().locale().bcp47Name(); }

QString spokenBy(const QString& engineName) {
    // The engine's own words (kokoro_judgement.py, kokoro_voice.py): the
    // reasons a backup reads the Kokoro voices.
    const std::pair<const char*, QString> reasons[] = {
        {"the Kokoro voices are not installed", L("the Kokoro voices are not installed")},
        {"this computer is too slow for the Kokoro voices", L("this computer is too slow for the Kokoro voices")},
        {"this computer is too busy for the Kokoro voices just now",
         L("this computer is too busy for the Kokoro voices just now")},
        {"the Kokoro voices stopped answering", L("the Kokoro voices stopped answering")},
    };
    for (const auto& [reason, shown] : reasons) {
        const QString said = QStringLiteral(" (") + QLatin1String(reason) + u')';
        if (engineName.endsWith(said))
            return engineName.left(engineName.size() - said.size()) + QStringLiteral(" (") + shown + u')';
    }
    return engineName;
}

}  // namespace VoiceTexts
