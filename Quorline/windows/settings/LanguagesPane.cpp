// Languages: the reading-language list and the one-voice switch.
#include <QHBoxLayout>
#include <QLabel>

#include "core/L10n.h"
#include "windows/languages/LanguageListEditor.h"
#include "windows/settings/SettingsControls.h"
#include "windows/settings/SettingsWindow.h"

using namespace SettingsControls;

// Creates the controls without values; refreshLanguages() fills them in from prefs_, so it can run
// only after this method has set languages_ and oneVoiceCheck_.
QWidget* SettingsWindow::buildLanguages() {
    languages_ = new LanguageListEditor(LanguageListEditor::Style::settings, this);
    // The changed list is not used here: edited() takes no argument, so the callback only reports
    // that something changed.
    languages_->onChange = [this](const std::vector<LanguagePref>&) { edited(); };
    QWidget* list = languages_->listView();
    list->setMinimumWidth(528);
    // The list's buttons with its status note beside them, one line high
    // whether the note has text or not.
    auto* controls = new QWidget;
    auto* controlsLayout = new QHBoxLayout(controls);
    controlsLayout->setContentsMargins(0, 0, 0, 0);
    controlsLayout->setSpacing(12);
    controlsLayout->addWidget(languages_->buttons(), 0, Qt::AlignVCenter);
    // The note's stretch of 1 gives it all the width the buttons leave over, while the buttons,
    // with stretch 0, keep their own width.
    controlsLayout->addWidget(languages_->note(), 1, Qt::AlignVCenter);
    controls->setFixedHeight(languages_->buttons()->sizeHint().height());
    oneVoiceCheck_ = makeSwitch(L("One voice for mixed-language reads"), QStringLiteral("settings-one-voice"));
    // clicked comes from the user's action and not from setChecked(), so refreshLanguages() can
    // set the switch without causing an edit.
    connect(oneVoiceCheck_, &QAbstractButton::clicked, this, [this] { edited(); });
    return page(
        L("Languages"),
        {group(std::nullopt, {list}), controls,
         note(L("For reading and dictation. Your first language is primary and sets the app language. Drag to "
                "reorder.")),
         group(std::nullopt,
               {row(L("One voice for mixed-language reads"), oneVoiceCheck_,
                    L("When a text mixes English, Japanese, Spanish, French, Portuguese or Italian, one voice reads "
                      "all of it instead of switching voices. Brand names such as Firefox or OpenAI may be "
                      "mispronounced. Not used for Chinese."))})});
}

void SettingsWindow::refreshLanguages() {
    languages_->set(prefs_.languages);
    oneVoiceCheck_->setChecked(prefs_.oneVoiceForMixes);
    // Capabilities are asked for again only when the window is visible and this pane is the
    // current tab; a refresh behind another tab updates the values alone.
    if (isVisible() && currentTabID == QLatin1String("Languages")) languages_->refreshCapabilities();
}
