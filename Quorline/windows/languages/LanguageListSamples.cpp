// The voice samples of the list's rows, the language-pack installs of its
// "Improve…" buttons and the better-voice offer after a language is added.
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "core/L10n.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/SystemColors.h"
#include "reading/picker/VoiceSample.h"
#include "synthesis/EngineLanguages.h"
#include "synthesis/VoiceCatalog.h"
#include "widgets/Paper.h"
#include "widgets/Symbols.h"
#include "widgets/UiFonts.h"
#include "windows/languages/LanguageListEditor.h"
#include "windows/languages/LanguageTable.h"

// Draws the status cell from the two preview fields, so a change to them shows only once the row's
// cell is rebuilt. The row must lie inside the list; it is not checked here, and
// reloadPreviewButtons checks it before calling.
QWidget* LanguageListEditor::previewCell(int row) {
    const LanguagePref& pref = declared_[size_t(row)];
    const auto cap = VoiceCatalog::shared().capability(pref.code);
    // An empty optional equals no row number, so with nothing playing or loading each row falls
    // through to the play symbol.
    const QString symbol = previewRow_ == row          ? QStringLiteral("stop.fill")
                           : previewLoadingRow_ == row ? QStringLiteral("ellipsis")
                                                       : QStringLiteral("play.fill");
    QPointer<LanguageListEditor> self(this);
    return previewCell(
        row, symbol, cap && cap->needsExtra && cap->extraInstallable, Appearance::isDark(table_),
        [self, row] {
            if (self) self->previewVoice(row);
        },
        [self, row] {
            if (self) self->installExtra(row);
        });
}

// The row number is fixed into the object names, for example "improve-2" for row 2, and
// installExtra finds its button by that name. The holder is the context of both connections, so
// they end when the cell is deleted.
QWidget* LanguageListEditor::previewCell(int row, const QString& symbol, bool improve, bool dark,
                                         std::function<void()> play, std::function<void()> onImprove) {
    auto* holder = new QWidget;
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(2, 0, 2, 0);
    line->setSpacing(4);
    auto* playButton = new QPushButton;
    playButton->setObjectName(QStringLiteral("preview-%1").arg(row));
    playButton->setProperty("symbol", symbol);
    playButton->setAccessibleName(QStringLiteral("Hear this voice"));
    playButton->setToolTip(L(QStringLiteral("Hear this voice")));
    playButton->setIcon(
        Symbols::icon(symbol, 10, Symbols::Weight::semibold, Paper::qcolor(SystemColors::label().resolved(dark))));
    playButton->setFixedSize(28, 20);
    if (play) QObject::connect(playButton, &QPushButton::clicked, holder, std::move(play));
    line->addWidget(playButton);
    if (improve) {
        auto* improveButton = new QPushButton(L(QStringLiteral("Improve…")));
        improveButton->setObjectName(QStringLiteral("improve-%1").arg(row));
        improveButton->setAccessibleName(improveButton->text());
        improveButton->setFont(UiFonts::system(11));
        if (onImprove) QObject::connect(improveButton, &QPushButton::clicked, holder, std::move(onImprove));
        line->addWidget(improveButton);
    }
    line->addStretch(1);
    return holder;
}

// Replaces just the given cells, so the other rows keep their widgets. Row numbers outside the
// list or the table are skipped, and a look without a status column has nothing to redraw.
void LanguageListEditor::reloadPreviewButtons(const std::vector<int>& rows) {
    const auto cols = columns(style);
    int statusColumn = -1;
    for (int i = 0; i < int(cols.size()); ++i)
        if (cols[size_t(i)].identifier == QLatin1String("status")) statusColumn = i;
    if (statusColumn < 0) return;
    for (int r : rows)
        if (r >= 0 && r < int(declared_.size()) && r < table_->rowCount())
            table_->setCellWidget(r, statusColumn, previewCell(r));
    fitSettingsTable();
}

// A row goes from play to loading to playing, and pressing it while it plays stops it. With row 1
// playing, a press on row 3 stops the sample, marks row 3 as loading and redraws rows 1 and 3.
void LanguageListEditor::previewVoice(int r) {
    if (r < 0 || r >= int(declared_.size())) return;
    // Noted before the fields are cleared; afterwards nothing would tell which buttons still show
    // the stop symbol or the ellipsis.
    std::vector<int> redraw;
    if (previewRow_) redraw.push_back(*previewRow_);
    if (previewLoadingRow_) redraw.push_back(*previewLoadingRow_);
    if (previewRow_ == r) {
        VoiceSample::stop();
        previewRow_.reset();
        reloadPreviewButtons(redraw);
        return;
    }
    VoiceSample::stop();
    previewRow_.reset();
    previewLoadingRow_ = r;
    const LanguagePref pref = declared_[size_t(r)];
    note_->setText(pref.provider == Provider::apple ? QString() : L(QStringLiteral("Loading a sample…")));
    redraw.push_back(r);
    // Drawn before play is called, so the callbacks below have the last word on how the button
    // looks.
    reloadPreviewButtons(redraw);
    // A voice the catalogue does not list is still tried, with an option made from the row's
    // stored id and provider.
    const auto found = VoiceCatalog::shared().lookup(pref.voice);
    const VoiceOption voice =
        found ? found->voice : VoiceOption{pref.voice, QString(), pref.provider, 0, QString(), std::nullopt, true, {}};
    QPointer<LanguageListEditor> self(this);
    VoiceSample::play(
        voice, pref.code,
        [self, r](bool started) {
            // Another row may have been pressed, or the preview stopped, while this sample was
            // loading. Its answer must then leave the fields and the note alone, as they belong to
            // the newer request.
            if (!self || self->previewLoadingRow_ != r) return;
            self->previewLoadingRow_.reset();
            if (started) self->previewRow_ = r;
            self->note_->setText(started ? QString() : L(QStringLiteral("Could not play a sample.")));
            self->reloadPreviewButtons({r});
        },
        // The row's button returns to play once its sample ends.
        [self, r] {
            if (!self || self->previewRow_ != r) return;
            self->previewRow_.reset();
            self->reloadPreviewButtons({r});
        });
}

void LanguageListEditor::stopPreview() {
    if (!previewRow_ && !previewLoadingRow_) return;
    VoiceSample::stop();
    std::vector<int> redraw;
    if (previewRow_) redraw.push_back(*previewRow_);
    if (previewLoadingRow_) redraw.push_back(*previewLoadingRow_);
    previewRow_.reset();
    previewLoadingRow_.reset();
    reloadPreviewButtons(redraw);
}

// Asks first and installs only on index 0, the Install button; Cancel gives 1 and an alert without
// an answer -1. The code is copied out of the row because the list can change while the modal
// alert is open.
void LanguageListEditor::installExtra(int row) {
    if (row < 0 || row >= int(declared_.size())) return;
    const QString code = declared_[size_t(row)].code;
    const auto cap = VoiceCatalog::shared().capability(code);
    if (!cap || !cap->needsExtra || !cap->extraInstallable) return;
    int engineVoices = 0;
    for (const VoiceOption& v : cap->voices) engineVoices += v.provider == Provider::kokoro ? 1 : 0;
    const Alert ask{L(QStringLiteral("Install better %@ voices?"), cap->name),
                    L(QStringLiteral("%1$@ currently uses a system voice. Downloading %2$@ enables %3$d higher-quality "
                                     "voices. This may take a few minutes."),
                      cap->name, *cap->needsExtra, engineVoices),
                    {L(QStringLiteral("Install")), L(QStringLiteral("Cancel"))}};
    // The row's own cell: replaced cells linger until they are deleted.
    QWidget* cellView = table_->cellWidget(row, int(columns(style).size()) - 1);
    auto* button = cellView ? cellView->findChild<QPushButton*>(QStringLiteral("improve-%1").arg(row)) : nullptr;
    if (runAlert && runAlert(ask) == 0) installBetterVoices(code, button);
}

// The conditions are tested here too, because offerUpgrade calls this directly and without a
// button. Progress, failure and success are all reported in the note.
void LanguageListEditor::installBetterVoices(const QString& code, QPushButton* button) {
    const auto cap = VoiceCatalog::shared().capability(code);
    if (!cap || !cap->needsExtra || !cap->extraInstallable) return;
    // The row's cell can be rebuilt while the download runs, so the button is held weakly and
    // enabled again after a failure only if it still exists.
    QPointer<QPushButton> weakButton(button);
    if (button) button->setEnabled(false);
    note_->setText(installingNote(code));
    QPointer<LanguageListEditor> self(this);
    ProviderRegistry::installExtra(
        code, [self, code, weakButton](const std::optional<ProviderRegistry::InstallFailure>& failure) {
            if (!self) return;
            if (failure) {
                self->note_->setText(L(QStringLiteral("Could not install: %@"), failure->errorDescription()));
                if (weakButton) weakButton->setEnabled(true);
                return;
            }
            self->note_->setText(installedNote(code));
            // The catalogue has to be asked again before the row is judged: voiceAfterInstall
            // refuses as long as the capability still reports needsExtra.
            self->refreshCapabilities([self, code] {
                if (!self) return;
                // The row is found by its code, not by an index taken before the download, since
                // rows can be moved or removed meanwhile. If the language is gone, nothing changes
                // and onChange stays quiet.
                for (LanguagePref& row : self->declared_) {
                    if (row.code != code) continue;
                    const auto cap = VoiceCatalog::shared().capability(code);
                    if (!cap) return;
                    const auto better = voiceAfterInstall(row, *cap);
                    if (!better) return;
                    // Id and provider change as a pair; previewVoice builds its fallback option
                    // from both.
                    row.voice = better->id;
                    row.provider = better->provider;
                    self->reload();
                    self->changed();
                    return;
                }
            });
        });
}

// Asks only when the chosen voice has an upgrade that yields an alert. With no presenter set, or
// any answer but the first button, nothing is downloaded.
void LanguageListEditor::offerUpgrade(const LanguageCapability& capability, const VoiceOption& chosen) {
    const VoiceUpgrade upgrade = capability.upgrade(chosen);
    const auto alert = upgradeAlert(upgrade, capability.code);
    if (!alert || !runAlert || runAlert(*alert) != 0) return;
    // There is no system voice download on this platform, so only the
    // engine's own pack can be fetched.
    if (upgrade.kind == VoiceUpgrade::Kind::inApp) installBetterVoices(capability.code, nullptr);
}
