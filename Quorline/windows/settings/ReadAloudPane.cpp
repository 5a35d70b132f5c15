// Read Aloud: speed, the separate read shortcut, panel look, highlight, history.
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "core/Constants.h"
#include "core/L10n.h"
#include "windows/settings/HighlightPicker.h"
#include "windows/settings/SettingsControls.h"
#include "windows/settings/SettingsPalette.h"
#include "windows/settings/SettingsWindow.h"
#include "windows/shortcuts/ShortcutRecorder.h"

using namespace SettingsControls;

QWidget* SettingsWindow::buildReadAloud() {
    QStringList speeds;
    // Titles are added in the order of kSpeeds(), so a popup index is also an index into that
    // list; refreshReadAloud() relies on this.
    for (double s : kSpeeds()) speeds << speedTitle(s);
    speedPopup_ = makePopup(speeds, QStringLiteral("settings-speed"));
    // Room for every entry at once, so the open list does not need to scroll.
    speedPopup_->setMaxVisibleItems(int(speeds.size()));
    // activated is sent when the user picks an entry, not when setCurrentIndex() is called, so a
    // refresh does not count as an edit.
    connect(speedPopup_, qOverload<int>(&QComboBox::activated), this, [this] { edited(); });

    separateCheck_ = makeSwitch(L("Use a separate shortcut"), QStringLiteral("settings-separate"));
    connect(separateCheck_, &QAbstractButton::clicked, this, [this] { edited(); });
    QWidget* separateRow = row(L("Use a separate shortcut"), separateCheck_, L("When off, double-tap the voice key."));
    readRecorder_ = new ShortcutRecorder(ShortcutMode::combination, KeyCombo::defaultRead());
    readRecorder_->onCapture = [this](const KeyCombo&) { edited(); };
    // The voice key is read each time the recorder asks, not copied now, so a change to it is seen
    // at once. voiceRecorder_ is not made in this method and must exist by the time the recorder
    // asks.
    readRecorder_->conflict = [this]() -> std::optional<KeyCombo> { return voiceRecorder_->combo(); };
    readWarning_ = new QLabel;
    name(readWarning_, QStringLiteral("settings-read-warning"));
    readWarning_->setFont(UiFonts::system(11));
    // One short line ("⚠ K won't type"), never wrapped into the recorder's width.
    readWarning_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SettingsPalette::setRole(readWarning_, SettingsPalette::TextRole::orange);
    // Hidden until syncReadWarning() has something to show.
    readWarning_->hide();
    auto* shortcutStack = new QWidget;
    auto* stackLayout = new QVBoxLayout(shortcutStack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->setSpacing(4);
    stackLayout->addWidget(readRecorder_, 0, Qt::AlignRight);
    stackLayout->addWidget(readWarning_, 0, Qt::AlignRight);
    separateShortcutRow_ = row(L("Shortcut:"), shortcutStack);

    markdownCheck_ =
        makeSwitch(L("Format Markdown"), QStringLiteral("settings-markdown"), L("Format markdown in the panel"));
    connect(markdownCheck_, &QAbstractButton::clicked, this, [this] { edited(); });
    opacitySlider_ = new QSlider(Qt::Horizontal);
    name(opacitySlider_, QStringLiteral("settings-opacity"));
    // Whole percent, matching panelOpacity times 100. The slider clamps to this range, so a stored
    // 0.2 would show as 30.
    opacitySlider_->setRange(30, 100);
    opacitySlider_->setFixedWidth(160);
    // Unlike the signals used for the other controls, valueChanged is also sent when code sets the
    // value, which is why refreshReadAloud() blocks the slider's signals.
    connect(opacitySlider_, &QSlider::valueChanged, this, [this] { edited(); });
    highlightPicker_ = new HighlightPicker;
    name(highlightPicker_, QStringLiteral("settings-highlight"));
    highlightPicker_->onChange = [this] { edited(); };

    // The shortcut row is passed twice: as a row, and as the one whose line above group() stores
    // in separateShortcutDivider_. syncSeparateRow() needs that pointer to hide the line together
    // with the row.
    return page(L("Read Aloud"),
                {group(std::nullopt, {row(L("Speed:"), speedPopup_)}),
                 group(L("Input"), {separateRow, separateShortcutRow_}, nullptr, separateShortcutRow_,
                       &separateShortcutDivider_),
                 group(std::nullopt,
                       {row(L("Format Markdown"), markdownCheck_), row(L("Opacity:"), opacitySlider_),
                        row(L("Highlight colour:"), highlightPicker_, L("The word being read and its sentence."))}),
                 historyGroup(HistoryKind::readings)});
}

void SettingsWindow::refreshReadAloud() {
    // A speed that is not one of the choices shows no choice, so that an edit
    // elsewhere keeps it instead of replacing it with whatever was shown.
    const auto& speeds = kSpeeds();
    // An exact comparison: the stored speed must equal a listed one. With a list of 1.0, 1.5 and
    // 2.0, a speed of 1.5 selects index 1, while 1.3 is not found and gives -1, an empty popup.
    const auto at = std::find(speeds.begin(), speeds.end(), prefs_.speed);
    speedPopup_->setCurrentIndex(at == speeds.end() ? -1 : int(at - speeds.begin()));
    separateCheck_->setChecked(prefs_.separateShortcuts);
    readRecorder_->set(prefs_.readShortcut);
    syncReadWarning(prefs_.readShortcut);
    syncSeparateRow(prefs_.separateShortcuts);
    markdownCheck_->setChecked(prefs_.renderMarkdown);
    {
        // Setting the slider is not an edit.
        const QSignalBlocker block(opacitySlider_);
        // Rounded, not cut off: 0.57 as a double times 100 comes to just under 57, which a plain
        // conversion to int would turn into 56.
        opacitySlider_->setValue(int(std::lround(prefs_.panelOpacity * 100)));
    }
    highlightPicker_->set(prefs_.highlightColor);
}

// Takes the combination as an argument instead of reading prefs_, so it can be given one that is
// not stored yet. Clearing the text along with hiding the label leaves no old warning behind.
void SettingsWindow::syncReadWarning(const KeyCombo& combo) {
    if (const std::optional<QString> warning = combo.typingWarning()) {
        readWarning_->setText(QStringLiteral("⚠ ") + *warning);
        readWarning_->show();
    } else {
        readWarning_->clear();
        readWarning_->hide();
    }
}

// Row and line change together; hiding the row alone would leave a hairline at the bottom of the
// group. Either pointer may still be null before the pane is built.
void SettingsWindow::syncSeparateRow(bool separate) {
    if (separateShortcutRow_) separateShortcutRow_->setVisible(separate);
    if (separateShortcutDivider_) separateShortcutDivider_->setVisible(separate);
}
