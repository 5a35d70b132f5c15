/*
 * Shows the chosen voice's name on a button and lets the user change it in a pop-over. A click
 * runs open(), which asks the owner's callbacks for the voices in use and the declared languages,
 * builds a new VoicePickerController from them and puts it in a Popover. A pick comes back through
 * the controller's onPick, goes through select() on some buttons, and ends in the button's own
 * onPick. A change of the voice catalog runs select() again on the same id. snapshot() works apart
 * from any button and draws a picker of its own into a PNG file.
 */
#include "reading/picker/VoicePickerButton.h"

#include <QHash>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QSaveFile>

#include "core/L10n.h"
#include "platform/audio/SystemVoices.h"
#include "platform/desktop/Appearance.h"
#include "platform/queues/NotificationCenter.h"
#include "reading/picker/VoicePickerController.h"
#include "reading/picker/VoiceSample.h"
#include "synthesis/VoiceCatalog.h"
#include "widgets/PopUpLook.h"
#include "widgets/Popover.h"

namespace {

// Keyed by the last part of a three-part id that starts with "st"; displayName shows the whole id
// when the key is not in this table.
const QHash<QString, QString>& supertonicNames() {
    static const QHash<QString, QString> names = {
        {"F1", "Aria"}, {"F2", "Luna"}, {"F3", "Mira"}, {"F4", "Iris"}, {"F5", "Wren"},
        {"M1", "Kai"},  {"M2", "Milo"}, {"M3", "Theo"}, {"M4", "Rune"}, {"M5", "Bram"},
    };
    return names;
}

// First letter of each blank-separated word upper-case, the rest lower-case.
QString capitalised(const QString& text) {
    QString out = text.toLower();
    bool start = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isSpace()) {
            start = true;
            continue;
        }
        // Any character that is not blank uses up the start of a word, even a digit: "VOICE 2B"
        // becomes "Voice 2b".
        if (start) out[i] = out[i].toUpper();
        start = false;
    }
    return out;
}

}  // namespace

VoicePickerButton::VoicePickerButton(bool, QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("voicePickerButton"));
    PopUpLook::setUp(this);
    connect(this, &QPushButton::clicked, this, [this] { open(); });
    // The backup that reads the voice, and why, changes with the engine's list.
    QPointer<VoicePickerButton> self(this);
    catalogChanged_ =
        NotificationCenter::shared().addObserver(VoiceCatalog::voiceCatalogChanged(), [self](const Notification&) {
            if (self && !self->selectedID_.isEmpty()) self->select(self->selectedID_);
        });
}

VoicePickerButton::~VoicePickerButton() { Popover::discard(popover_); }

// The first rule that fits wins, so a name from the catalog or an installed system voice goes
// before one cut from the id. Without either, "com.apple.x.Anna" gives "Anna", "af_heart" gives
// "Heart" and "st_x_M3" gives "Theo"; an id of another shape is shown as it is.
QString VoicePickerButton::displayName(const QString& voiceID) {
    if (auto found = VoiceCatalog::shared().lookup(voiceID)) return found->voice.name;
    if (auto system = SystemVoices::installed(voiceID)) return system->name;
    if (voiceID.startsWith(QLatin1String("com.apple."))) return voiceID.mid(voiceID.lastIndexOf(u'.') + 1);
    const QStringList parts = voiceID.split(u'_', Qt::SkipEmptyParts);
    if (parts.size() == 2 && parts[0].size() == 2) return capitalised(parts[1]);
    if (parts.size() == 3 && parts[0] == QLatin1String("st")) return supertonicNames().value(parts[2], voiceID);
    return voiceID;
}

void VoicePickerButton::select(const QString& id) {
    // Stored before the early return below: two ids can share one label, and the picker must still
    // open on the new one.
    selectedID_ = id;
    const QString name = displayName(id);
    const auto found = VoiceCatalog::shared().lookup(id);
    const QString shown =
        VoiceCatalog::nameWithBackup(name, found ? std::optional<VoiceOption>(found->voice) : std::nullopt);
    if (shown == text() && !shown.isEmpty()) return;
    setText(name.isEmpty() ? L("Voice") : shown);
    setAccessibleName(text());
    // A tool tip set earlier by the owner is kept.
    if (toolTip().isEmpty()) setToolTip(L("Choose a voice"));
    updateGeometry();
    update();
}

bool VoicePickerButton::isOpen() const { return popover_ && popover_->isShown(); }

VoicePickerController* VoicePickerButton::picker() const {
    return popover_ ? qobject_cast<VoicePickerController*>(popover_->content()) : nullptr;
}

void VoicePickerButton::open() {
    if (isOpen()) {
        popover_->close();
        return;
    }
    // Without a currentVoices callback the chosen voice is the one voice marked as in use.
    const QStringList inUse = currentVoices ? currentVoices() : QStringList{selectedID_};
    const QStringList languages = declared ? declared() : QStringList();
    auto* controller =
        new VoicePickerController(selectedID_, QSet<QString>(inUse.begin(), inUse.end()), languages, fixedLanguage);
    QPointer<VoicePickerButton> self(this);
    controller->onPick = [self](const QString& id) {
        if (!self) return;
        // A single-voice button shows the pick at once; the panel's and
        // Home's wait for their owner to apply it.
        if (self->fixedLanguage || !self->currentVoices) self->select(id);
        if (self->onPick) self->onPick(id);
    };
    if (popover_) popover_->deleteLater();
    popover_ = new Popover(controller, this);
    popover_->onClose = [self] {
        if (self) self->popoverDidClose();
    };
    popover_->showRelativeTo(this);
}

// Runs inside the pop-over's own onClose, so the pop-over is deleted later and not under the
// running call. Clearing the pointer makes isOpen() false and picker() null at once.
void VoicePickerButton::popoverDidClose() {
    VoiceSample::stop();
    if (popover_) popover_->deleteLater();
    popover_ = nullptr;
}

bool VoicePickerButton::snapshot(const QString& path, const QStringList& declared, const QStringList& current,
                                 const QString& scrolledTo, std::optional<bool> dark) {
    VoicePickerController picker(scrolledTo, QSet<QString>(current.begin(), current.end()), declared, std::nullopt);
    if (dark) {
        Appearance::setWindowAppearance(&picker, dark);
        picker.applyAppearance();
    }
    picker.setAttribute(Qt::WA_DontShowOnScreen, true);
    picker.setFixedSize(VoicePickerController::kWidth, 820);
    picker.ensurePolished();
    if (picker.layout()) picker.layout()->activate();
    // Laid out as shown, never put on screen.
    picker.show();
    if (picker.layout()) picker.layout()->activate();
    constexpr double scale = 2.0;
    // Twice the pixels for the same logical size: a picker 320 by 820 gives an image of 640 by
    // 1640. The device pixel ratio below lets the painter keep working in logical units.
    QImage image(QSize(picker.width(), picker.height()) * scale, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return false;
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        // The painter must end before the image is saved, hence the block.
        QPainter painter(&image);
        picker.render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    picker.hide();
    // QSaveFile replaces the target only on commit(), so a failed write leaves an existing file as
    // it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!image.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QSize VoicePickerButton::sizeHint() const { return PopUpLook::sizeHint(this); }

void VoicePickerButton::paintEvent(QPaintEvent*) { PopUpLook::paint(this); }
