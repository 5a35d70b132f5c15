// Languages: the reading-language list and the one-voice switch.
#include "core/L10n.h"
#include "windows/settings/SettingsControls.h"
#include "windows/settings/SettingsWindow.h"

using namespace SettingsControls;

QWidget* SettingsWindow::buildLanguages() {
    oneVoiceCheck_ = makeSwitch(L("One voice for mixed-language reads"), QStringLiteral("settings-one-voice"));
    connect(oneVoiceCheck_, &QAbstractButton::clicked, this, [this] { edited(); });
    return page(
        L("Languages"),
        {note(L("For reading and dictation. Your first language is primary and sets the app language. Drag to "
                "reorder.")),
         group(std::nullopt,
               {row(L("One voice for mixed-language reads"), oneVoiceCheck_,
                    L("When a text mixes English, Japanese, Spanish, French, Portuguese or Italian, one voice reads "
                      "all of it instead of switching voices. Brand names such as iPhone or OpenAI may be "
                      "mispronounced. Not used for Chinese."))})});
}
