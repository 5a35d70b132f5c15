// Dictation: the voice key and mode, text clean-up, feedback, history.
#include <QComboBox>
#include <QLabel>

#include "core/L10n.h"
#include "dictation/HearableLanguages.h"
#include "recognition/WhisperModel.h"
#include "synthesis/Supervisor.h"
#include "widgets/SegmentedControl.h"
#include "windows/settings/SettingsControls.h"
#include "windows/settings/SettingsPalette.h"
#include "windows/settings/SettingsWindow.h"
#include "windows/shortcuts/ShortcutRecorder.h"

using namespace SettingsControls;

// Controls are created here without values; refreshDictation fills them from prefs_ later. It uses
// the member pointers without a null check, so this has to run first.
QWidget* SettingsWindow::buildDictation() {
    dictationCheck_ = makeSwitch(L("Enable dictation"), QStringLiteral("settings-dictation"));
    // Qt emits clicked for a press by the user but not for setChecked, so refreshDictation can set
    // the switch without reporting an edit. The four switches connected in the loop below rely on
    // the same thing.
    connect(dictationCheck_, &QAbstractButton::clicked, this, [this] { edited(); });
    voiceRecorder_ = new ShortcutRecorder(ShortcutMode::singleKey, KeyCombo::defaultVoice());
    voiceRecorder_->onCapture = [this](const KeyCombo&) { edited(); };
    // readRecorder_ is read when the lambda is called, not when it is set. The read recorder may
    // therefore be created after this one, and the answer follows its current combo.
    voiceRecorder_->conflict = [this]() -> std::optional<KeyCombo> { return readRecorder_->combo(); };
    // Segment order matters: refreshDictation selects 0 for Push and 1 for Toggle.
    modeControl_ = new SegmentedControl({L("Push"), L("Toggle")}, QStringLiteral("settings-mode"));
    name(modeControl_, QStringLiteral("settings-mode"));
    modeControl_->onChange = [this](int) { edited(); };
    gestureHint_ = new QLabel;
    name(gestureHint_, QStringLiteral("settings-gesture-hint"));
    gestureHint_->setWordWrap(true);
    gestureHint_->setFont(UiFonts::system(11));
    SettingsPalette::setRole(gestureHint_, SettingsPalette::TextRole::secondary);

    fillersCheck_ = makeSwitch(L("Remove fillers and false starts"), QStringLiteral("settings-fillers"),
                               L("Remove “um”, “uh” and false starts"));
    clipboardCheck_ = makeSwitch(L("Keep transcript on clipboard"), QStringLiteral("settings-clipboard"),
                                 L("Keep transcript on clipboard after insertion"));
    liveCheck_ = makeSwitch(L("Type words as you speak"), QStringLiteral("settings-live"),
                            L("Words appear at the cursor while you talk and are corrected when you let go. Without "
                              "it, the text arrives in one go when you let go."));
    haloCheck_ = makeSwitch(L("Show listening glow"), QStringLiteral("settings-halo"),
                            L("Glow at the screen edge while listening"));
    // refreshDictation uses a style's position in HaloWorkingStyles::allCases as the index here,
    // so a change to one list has to be matched in the other.
    workingPopup_ = makePopup({L("Spinner"), L("Sweep"), L("Off")}, QStringLiteral("settings-working"));
    for (SettingsSwitch* s : {fillersCheck_, clipboardCheck_, liveCheck_, haloCheck_})
        connect(s, &QAbstractButton::clicked, this, [this] { edited(); });
    // activated follows a choice by the user; the setCurrentIndex call in refreshDictation does
    // not emit it.
    connect(workingPopup_, qOverload<int>(&QComboBox::activated), this, [this] { edited(); });

    // languagesNote_ is assigned inside the list of groups. Its text is a starting value, which
    // refreshDictation replaces with one that depends on the declared languages.
    return page(
        L("Dictation"),
        {group(L("Input"), {row(L("Voice key:"), voiceRecorder_), row(L("Mode:"), modeControl_)}, gestureHint_),
         // Which recogniser listens, where it is seen without scrolling.
         note(WhisperModel::recogniserNote()),
         group(L("Text"), {row(L("Remove fillers and false starts"), fillersCheck_),
                           row(L("Keep transcript on clipboard"), clipboardCheck_),
                           row(L("Type words as you speak"), liveCheck_)}),
         group(L("Feedback"), {row(L("Show listening glow"), haloCheck_), row(L("While processing:"), workingPopup_)}),
         historyGroup(HistoryKind::dictations), languagesNote_ = note(L("Mix your languages. Esc cancels."))},
        dictationCheck_);
}

// Copies prefs_ into the controls, one way. Call it again after prefs_ changes, because nothing
// here binds a control to its setting.
void SettingsWindow::refreshDictation() {
    dictationCheck_->setChecked(prefs_.dictationEnabled);
    voiceRecorder_->set(prefs_.voiceKey);
    modeControl_->setSelectedSegment(prefs_.toggleDictation ? 1 : 0);
    gestureHint_->setText(gestureHintText(prefs_));
    fillersCheck_->setChecked(prefs_.removeFillers);
    clipboardCheck_->setChecked(prefs_.keepTranscriptOnClipboard);
    liveCheck_->setChecked(prefs_.liveTyping);
    haloCheck_->setChecked(prefs_.halo);
    // The offset from begin() is the popup index: a style found third gives 2. A value that is not
    // in the list falls back to the first entry instead of leaving the popup blank.
    const auto& styles = HaloWorkingStyles::allCases;
    const auto at = std::find(styles.begin(), styles.end(), prefs_.workingIndicator);
    workingPopup_->setCurrentIndex(at == styles.end() ? 0 : int(at - styles.begin()));
    // With the glow off the popup is greyed, but its index was still set above, so the stored
    // choice stays visible.
    workingPopup_->setEnabled(prefs_.halo);
    languagesNote_->setText(
        languagesNoteText(prefs_.dictationLanguages(), Supervisor::shared().whisper().decodableLanguages()));
}

// Builds the note from its two arguments alone, without touching the window. With two hearable
// languages among the declared ones it starts with the mixing sentence; with one or none it starts
// with "Esc cancels."
QString SettingsWindow::languagesNoteText(const QStringList& declared, const QStringList& decodable) {
    // Mixing is offered only where two declared languages can be heard.
    QString text = HearableLanguages::among(declared, decodable).size() > 1 ? L("Mix your languages. Esc cancels.")
                                                                            : L("Esc cancels.");
    // The notice is optional and follows the first sentence after a space. Without one, the text
    // ends there.
    if (const auto notice = HearableLanguages::notice(declared, decodable)) text += QStringLiteral(" ") + *notice;
    return text;
}

// The first matching case decides the wording: separate shortcuts, then toggle mode, then holding
// the key. The double-tap is mentioned in the last two, where reading has no shortcut of its own
// to show.
QString SettingsWindow::gestureHintText(const Prefs& prefs) {
    if (prefs.separateShortcuts)
        return L("Hold %1$@ to dictate · %2$@ to read", prefs.voiceKey.displayLabel(),
                 prefs.readShortcut.displayLabel());
    if (prefs.toggleDictation)
        return L("Press %@ to start dictating · double-tap to read", prefs.voiceKey.displayLabel());
    return L("Hold %@ to dictate · double-tap to read", prefs.voiceKey.displayLabel());
}
