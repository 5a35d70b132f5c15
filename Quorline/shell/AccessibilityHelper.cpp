/*
 * Asks the desktop to switch on assistive technologies and, when trust is missing or the call is
 * forced, puts up a card with a command to copy. show() builds the card on first use, places it
 * and starts a fresh polling timer. Each tick looks at trust and at the card's visibility and ends
 * the watch through dismiss(). The card is hidden rather than deleted, so a later show() finds it
 * again.
 */
#include "shell/AccessibilityHelper.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "core/L10n.h"
#include "core/Log.h"
#include "platform/atspi/Accessibility.h"
#include "platform/x11/FloatingWindow.h"
#include "widgets/WindowPlacement.h"

namespace {

// One constant serves both the card's text and the copy button, so what is shown and what is
// copied cannot differ.
const QString kEnableCommand = QStringLiteral("gsettings set org.gnome.desktop.interface toolkit-accessibility true");

QScreen* activeScreen() { return WindowPlacement::pointerScreen(); }

// Starts from the label's own font, so only size and weight change and the family stays the
// desktop's.
QLabel* label(const QString& text, int points, bool bold, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(points);
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

}  // namespace

// Created on first use and never deleted, so no Qt object it holds is torn down during static
// destruction, after the application object has gone.
AccessibilityHelper& AccessibilityHelper::shared() {
    static AccessibilityHelper* helper = new AccessibilityHelper();
    return *helper;
}

// The class is no QObject, so `owner_` serves as parent of the watch timer and as context of its
// connection.
AccessibilityHelper::AccessibilityHelper()
    : trusted([] { return Accessibility::isProcessTrusted(); }), owner_(std::make_unique<QObject>()) {}

bool AccessibilityHelper::isWatching() const { return watch_ && watch_->isActive(); }

void AccessibilityHelper::makePanel() {
    // A top-level window without a parent, so no other widget deletes it. `panel_` is a QPointer
    // and turns null if the card is ever destroyed, after which show() builds a new one.
    auto* card = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    card->setObjectName(QStringLiteral("accessibilityHelper"));
    // Appearing must not take the keyboard focus from the application the user is working in.
    card->setAttribute(Qt::WA_ShowWithoutActivating);
    card->setWindowTitle(L(QStringLiteral("Turn on assistive technologies")));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    column->addWidget(label(L(QStringLiteral("Turn on assistive technologies")), 13, true, card));
    auto* body = label(L(QStringLiteral("Quorline hears its keys, reads the selection and types for you through the "
                                        "desktop's accessibility support. Switch on assistive technologies (the "
                                        "screen reader setting) in your desktop's accessibility settings, or run "
                                        "this command, then log out and back in:")),
                       11, false, card);
    body->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(body);
    auto* command = new QLabel(kEnableCommand, card);
    command->setObjectName(QStringLiteral("enableCommand"));
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = command->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setPointSizeF(10);
    command->setFont(mono);
    command->setWordWrap(true);
    column->addWidget(command);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* copy = new QPushButton(L(QStringLiteral("Copy Command")), card);
    QObject::connect(copy, &QPushButton::clicked, [] { QApplication::clipboard()->setText(kEnableCommand); });
    auto* close = new QPushButton(L(QStringLiteral("Close")), card);
    // Capturing plain `this` relies on the shared helper living until the process ends.
    QObject::connect(close, &QPushButton::clicked, [this] { dismiss(); });
    buttons->addWidget(copy);
    buttons->addWidget(close);
    column->addLayout(buttons);
    card->setFixedWidth(372);
    // Comes after the width is fixed, because the wrapped texts need it to find their height.
    // place() then has a real size even before the card is first shown.
    card->adjustSize();
    panel_ = card;
}

void AccessibilityHelper::place() {
    QScreen* screen = activeScreen();
    if (!screen || !panel_) return;
    // No settings window to stand beside: low in the middle of the screen
    // the user works on.
    const QRect v = screen->availableGeometry();
    // Takes the larger of hint and actual size in each direction. With a 1920 × 1040 area at the
    // origin and a card of 372 × 220, x is 959 - 186 = 773 and y is 1039 - 80 - 220 = 739.
    const QSize size = panel_->sizeHint().expandedTo(panel_->size());
    panel_->move(v.center().x() - size.width() / 2, v.bottom() - 80 - size.height());
}

void AccessibilityHelper::show(bool force) {
    // Linux has no privacy pane: what grants access is the desktop's
    // assistive-technology switch.
    const bool switched = Accessibility::switchOnAssistiveTechnologies();
    Log::write(switched ? QStringLiteral("ax helper: assistive technologies switched on")
                        : QStringLiteral("ax helper: the accessibility service did not answer the switch"));
    if (!force && trusted()) {
        Log::write(QStringLiteral("ax helper: already trusted, pane only"));
        return;
    }
    if (!panel_) makePanel();
    place();
    FloatingWindow::show(panel_, true);
    Log::write(QStringLiteral("ax helper: card shown (visible=%1, settings found=false)")
                   .arg(panel_->isVisible() ? QStringLiteral("true") : QStringLiteral("false")));
    // Deleting the old timer also drops its connection. Repeated calls thus leave a single watch,
    // and it carries the latest `force`.
    delete watch_;
    watch_ = new QTimer(owner_.get());
    QObject::connect(watch_, &QTimer::timeout, owner_.get(), [this, force] { tick(force); });
    watch_->start(watchInterval);
}

// With `force` set, trust is not consulted, so a card shown on request to a user who is already
// trusted does not vanish at the first tick.
void AccessibilityHelper::tick(bool force) {
    if (!panel_) return;
    // The card stays until trust arrives or the user closes it: there is no
    // settings window whose closing would end it.
    if (!force && trusted()) {
        Log::write(QStringLiteral("ax helper: trusted, card dismissed"));
        dismiss();
    } else if (!panel_->isVisible()) {
        // Closing the card from its title bar merely hides it, without a call to dismiss(). The
        // next tick, by default within 500 ms, notices and stops the watch.
        dismiss();
    }
}

void AccessibilityHelper::dismiss() {
    delete watch_;
    // Cleared so that isWatching() reports false and the next delete, here or in show(), acts on
    // null. Calling this twice or before any show() does nothing.
    watch_ = nullptr;
    if (panel_) panel_->hide();
}
