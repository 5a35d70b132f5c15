/*
 * Each click either closes the visible pop-over or builds a new controller and pop-over, wires
 * their callbacks back to the button, shows the pop-over and then starts recording. Closing comes
 * back through popoverDidClose(), which stops the controller, clears both pointers and schedules
 * the pop-over for deletion. The callbacks hold guarded pointers, so one that fires after its
 * target is gone does nothing.
 */
#include "windows/shortcuts/ShortcutRecorder.h"

#include "widgets/Popover.h"
#include "widgets/UiFonts.h"

ShortcutRecorder::ShortcutRecorder(Mode m, const KeyCombo& initial, QWidget* parent)
    : QPushButton(parent), mode(m), combo_(initial) {
    setObjectName(m == Mode::singleKey ? QStringLiteral("voiceKeyRecorder") : QStringLiteral("readShortcutRecorder"));
    setFont(UiFonts::monospaced(12, QFont::Medium));
    setFixedWidth(132);
    setText(initial.displayLabel());
    setAccessibleName(text());
    connect(this, &QPushButton::clicked, this, [this] { beginRecording(); });
}

ShortcutRecorder::~ShortcutRecorder() {
    if (recorder_) recorder_->stop();
    Popover::discard(popover_);
}

void ShortcutRecorder::set(const KeyCombo& combo) {
    combo_ = combo;
    setText(combo.displayLabel());
    setAccessibleName(text());
}

bool ShortcutRecorder::isRecording() const { return popover_ && popover_->isVisible(); }

void ShortcutRecorder::beginRecording() {
    if (isRecording()) {
        popover_->close();
        return;
    }
    // A pop-over that closed but is not yet gone.
    Popover::discard(popover_);
    const std::optional<KeyCombo> other = conflict ? conflict() : std::nullopt;
    auto* controller = new ShortcutPopover(mode, other);
    // Guarded because the controller's callbacks are stored outside the button and could be called
    // after it is destroyed.
    QPointer<ShortcutRecorder> self(this);
    controller->onSave = [self](const KeyCombo& saved) {
        if (!self) return;
        self->set(saved);
        if (self->onCapture) self->onCapture(saved);
    };
    auto* pop = new Popover(controller, this);
    pop->setObjectName(QStringLiteral("shortcutPopoverWindow"));
    QPointer<Popover> weakPop(pop);
    controller->close = [weakPop] {
        if (weakPop) weakPop->close();
    };
    pop->onClose = [self] {
        if (self) self->popoverDidClose();
    };
    popover_ = pop;
    recorder_ = controller;
    pop->showRelativeTo(this);
    controller->start();
}

void ShortcutRecorder::popoverDidClose() {
    if (recorder_) recorder_->stop();
    Popover* pop = popover_;
    popover_ = nullptr;
    recorder_ = nullptr;
    if (pop) {
        pop->onClose = nullptr;
        // Deferred because this is reached from the pop-over's own onClose call, and the object
        // has to outlive that call.
        pop->deleteLater();
    }
}
