// --voice-picker-png <file> [light|dark]: the voice picker over the real
// catalogue with the user's reading languages, as a PNG. Without "light" or
// "dark" it draws in the desktop's appearance.
#include "core/PrefsStore.h"
#include "devtools/RenderingModes.h"
#include "reading/picker/VoicePickerButton.h"
#include "shell/app/DevModes.h"

QL_DEV_MODE(voicePickerPng, "--voice-picker-png") {
    const QString path = arguments.value(flagIndex + 1);
    RenderingModes::ensureApplication();
    RenderingModes::waitForCatalogue();
    const Prefs prefs = PrefsStore::load();
    QStringList declared, current;
    for (const LanguagePref& language : prefs.languages) {
        declared << language.code;
        current << language.voice;
    }
    const QString scrolledTo = prefs.languages.empty() ? QString() : prefs.languages.front().voice;
    std::optional<bool> dark;
    if (RenderingModes::hasWord(arguments, QStringLiteral("dark"))) dark = true;
    else if (RenderingModes::hasWord(arguments, QStringLiteral("light"))) dark = false;
    return RenderingModes::result(VoicePickerButton::snapshot(path, declared, current, scrolledTo, dark), path);
}
