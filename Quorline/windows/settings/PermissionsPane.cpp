// Status (the pane whose id is "Permissions"): whether the desktop's
// accessibility bus is on, the microphone found and the engines ready.
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "core/L10n.h"
#include "platform/desktop/DesktopSettings.h"
#include "windows/settings/SettingsControls.h"
#include "windows/settings/SettingsPalette.h"
#include "windows/settings/SettingsWindow.h"

using namespace SettingsControls;
using Role = SettingsPalette::TextRole;

namespace {

// Makes an empty status label in the secondary colour; its text, tooltip and final colour come
// later from setStatus().
QLabel* statusLabel(const QString& objectName) {
    auto* label = new QLabel;
    name(label, objectName);
    SettingsPalette::setRole(label, Role::secondary);
    return label;
}

// Sets text, tooltip and colour together, so nothing of the previous state stays behind; an empty
// tooltip removes the old one. The minimum width is the text's width plus 1, capped by the label's
// maximum. Under the cap of 180 set in permissionRow(), a text 60 wide gets a minimum of 61, and
// one 300 wide gets 180 and wraps.
void setStatus(QLabel* label, const QString& text, const QString& tooltip, bool alarm) {
    label->setText(text);
    // A short status keeps to one line: a wrapping label may otherwise be
    // squeezed until even one word breaks (a CJK word breaks anywhere).
    label->setMinimumWidth(std::min(label->fontMetrics().horizontalAdvance(text) + 1, label->maximumWidth()));
    label->setToolTip(tooltip);
    SettingsPalette::setRole(label, alarm ? Role::red : Role::secondary);
}

}  // namespace

// Both action buttons are built here whatever the state; refreshPermissions() decides whether each
// one shows and writes the first text into the four labels.
QWidget* SettingsWindow::buildPermissions() {
    axLabel_ = statusLabel(QStringLiteral("settings-ax-status"));
    micLabel_ = statusLabel(QStringLiteral("settings-mic-status"));
    axButton_ = makeButton(L("Turn On Accessibility"), QStringLiteral("settings-ax-open"), true);
    micButton_ = makeButton(L("Open Sound Settings…"), QStringLiteral("settings-mic-open"), true);
    connect(axButton_, &QPushButton::clicked, this, [this] { openAXSettings(); });
    connect(micButton_, &QPushButton::clicked, this, [this] { openMicSettings(); });
    readingEngineLabel_ = statusLabel(QStringLiteral("settings-engine-status"));
    dictationEngineLabel_ = statusLabel(QStringLiteral("settings-model-status"));
    return page(L("Status"), {group(std::nullopt, {permissionRow(L("Accessibility bus:"), axLabel_, axButton_)},
                                    note(L("For shortcuts and inserting dictation."))),
                              group(std::nullopt, {permissionRow(L("Microphone:"), micLabel_, micButton_)}),
                              group(std::nullopt, {row(L("Reading engine:"), readingEngineLabel_),
                                                   row(L("Dictation model:"), dictationEngineLabel_)})});
}

// Reads the state afresh through the callbacks in services and rewrites every status. Any callback
// may be unset, and each is tested before it is called. An unset one counts as bus off, microphone
// not requested, reading engine idle or dictation model not installed.
void SettingsWindow::refreshPermissions() {
    const bool trusted = services.accessibilityTrusted && services.accessibilityTrusted();
    // Nothing is granted here: the desktop's accessibility bus is on or off.
    if (trusted) setStatus(axLabel_, L("On"), QString(), false);
    else setStatus(axLabel_, L("Off"), L("The accessibility bus is off — the voice key will not work"), true);
    // The button offers to turn the bus on, so it goes away once the bus is on.
    axButton_->setVisible(!trusted);

    using Mic = MicrophoneAccess::Status;
    // Falling back to NotDetermined keeps an unset callback from raising an alarm: that state is
    // shown in the secondary colour and without the settings button.
    const Mic mic = services.microphone ? services.microphone() : Mic::NotDetermined;
    switch (mic) {
    case Mic::NotDetermined: setStatus(micLabel_, L("Not requested"), L("Asked on your first dictation"), false); break;
    case Mic::Authorized: setStatus(micLabel_, L("Found"), QString(), false); break;
    case Mic::Denied: setStatus(micLabel_, L("Denied"), L("Denied — dictation cannot hear anything"), true); break;
    case Mic::Restricted:
        // No input device: nothing to grant, something to connect.
        setStatus(micLabel_, L("No microphone found"),
                  DesktopSettings::soundSettings()
                      ? L("Connect a microphone, or choose one in the sound settings")
                      : L("Connect a microphone. To choose one, install %@", DesktopSettings::soundSettingsPackage()),
                  true);
        break;
    }
    // The button needs both a state the user can change in the sound settings and a sound settings
    // program to open. Without such a program it stays hidden, and in the Restricted case the
    // tooltip names the package to install instead.
    micButton_->setVisible((mic == Mic::Denied || mic == Mic::Restricted) && DesktopSettings::soundSettings());

    // An engine that is not running is no alarm, because it starts on first use; both outcomes
    // keep the secondary colour.
    if (services.readingEngineUp && services.readingEngineUp())
        setStatus(readingEngineLabel_, L("Ready"), L("Running (warm)"), false);
    else setStatus(readingEngineLabel_, L("Idle"), L("Idle — starts on first use"), false);

    // Installed and warm gives Ready, installed but not loaded gives Idle, and only a missing
    // model turns red. Whether the model is warm is not asked when it is not installed.
    const bool installed = services.dictationModelInstalled && services.dictationModelInstalled();
    if (installed && services.dictationModelWarm && services.dictationModelWarm())
        setStatus(dictationEngineLabel_, L("Ready"), L("Loaded (warm)"), false);
    else if (installed)
        setStatus(dictationEngineLabel_, L("Idle"), L("Installed — loads on your first dictation"), false);
    else setStatus(dictationEngineLabel_, L("Not installed"), L("Not installed — run first-time setup"), true);
}

// Without a callback the click does nothing, and the same holds for openMicSettings().
void SettingsWindow::openAXSettings() {
    if (services.openAccessibilitySettings) services.openAccessibilitySettings();
}

void SettingsWindow::openMicSettings() {
    if (services.openMicrophoneSettings) services.openMicrophoneSettings();
}
