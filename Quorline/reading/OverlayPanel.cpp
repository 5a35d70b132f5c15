/*
 * Shows one window with two contents, the reader and the Home card, and keeps one of them in the
 * layout at a time. Buttons, keys and clicks in the text leave through optional callbacks, and the
 * owner's setters bring playing state, status and choices back into the bar. setMode() swaps
 * content, title, stacking and frame together, and `mode_` then decides what closing, pressing and
 * resizing mean. Frames are handled with y counted from the bottom of the screen. Keyboard focus
 * and the watch on Escape go through `focus_`, which has to be told before the panel is shown or
 * hidden.
 */
#include "reading/OverlayPanel.h"

#include <QAbstractScrollArea>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWindow>

#include "core/Constants.h"
#include "core/L10n.h"
#include "core/MDStyle.h"
#include "platform/desktop/Appearance.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/x11/Compositing.h"
#include "platform/x11/FloatingWindow.h"
#include "reading/BarButton.h"
#include "reading/ChoiceButton.h"
#include "reading/PanelFocus.h"
#include "reading/PanelGeometry.h"
#include "reading/ReadingTextView.h"
#include "reading/SpacePlacement.h"
#include "reading/VoicePickerButton.h"
#include "widgets/BusySpinner.h"
#include "widgets/Paper.h"
#include "widgets/PaperPalette.h"
#include "widgets/QuietIconButton.h"

namespace {
BarButton* barButton(QWidget* parent) {
    auto* b = new BarButton(parent);
    b->setBezelStyle(BarButton::Bezel::accessoryBarAction);
    return b;
}
// How far in from the panel's edge a press resizes it.
constexpr int kResizeMargin = 6;
}  // namespace

OverlayPanel::OverlayPanel() : QWidget(nullptr), focus_(std::make_unique<PanelFocus>(this)) {
    // The title follows the mode; a panel starts in reading mode.
    setWindowTitle(L("Reading"));
    setAttribute(Qt::WA_TranslucentBackground);
    FloatingWindow::apply(this);
    // An empty card stands in until setHomeContent() brings one: attach() and sizeHomeToFit() use
    // `homeContent_` without testing it for null.
    homeContent_ = new QWidget(this);
    homeContent_->setMinimumSize(int(PanelGeometry::kHomeWidth), int(PanelGeometry::kHomeMinHeight));
    homeContent_->hide();
    homeContent_->installEventFilter(this);
    buildReadingContent();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Frames come from the geometry rules, not from the content's minimum.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // attach() ends in placeCloseButton(), which returns while there is no button yet; the button
    // is therefore placed once more after it is made.
    attach(readingContent_);
    // The window has no frame of its own: its close control sits in the
    // top-left corner above either content.
    closeButton_ = new QuietIconButton(
        QStringLiteral("xmark"), L("Close"), [this] { closeClicked(); }, this);
    closeButton_->setObjectName(QStringLiteral("close"));
    closeButton_->setAccessibleName(L("Close"));
    closeButton_->setFocusPolicy(Qt::NoFocus);
    closeButton_->setSymbolSize(11, Symbols::Weight::semibold);
    placeCloseButton();
    resize(int(PanelGeometry::kReaderWidth), int(PanelGeometry::kReaderHeight));
    setMinimumSize(readingMinimumSize().toSize());
    if (const auto v = visibleFrame()) {
        // No owner can have set `savedFrame` while the constructor runs, so the reader starts at
        // its default size without a saved place.
        setFrame(PanelGeometry::readerFrame(std::nullopt, {PanelGeometry::kReaderWidth, PanelGeometry::kReaderHeight},
                                            {*v}, *v));
    }
    updateSizeButton();
    setMouseTracking(true);
    readingContent_->setMouseTracking(true);
    PaperPalette::apply(this);
    appearanceObserver_ = NotificationCenter::shared().addObserver(Appearance::changed(), [this](const Notification&) {
        appearanceChanged();
    });
    Compositing::watch();
    // paintEvent() asks for the corner radius each time it paints, so a repaint is enough to
    // switch between round and square corners.
    compositingObserver_ = NotificationCenter::shared().addObserver(Compositing::changed(), [this](const Notification&) {
        update();
    });
}

OverlayPanel::~OverlayPanel() = default;

void OverlayPanel::buildReadingContent() {
    readingContent_ = new QWidget(this);
    auto* column = new QVBoxLayout(readingContent_);
    column->setContentsMargins(16, 38, 16, 14);
    column->setSpacing(10);

    textView_ = new ReadingTextView(readingContent_);
    textView_->setFont(AttributedDocument::font(MDStyle::body()));
    textView_->viewport()->setAutoFillBackground(false);
    textView_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    textView_->onClickChar = [this](int position) {
        // The clicked position is mapped to an index in the displayed text first; a position that
        // maps to none seeks nowhere.
        const auto index = positions_.display(position);
        if (index && onSeekChar) onSeekChar(*index);
    };
    textView_->onMarginPress = [this](QMouseEvent* event) { return pressToMoveOrResize(textView_->viewport(), event); };
    textView_->onPanelKey = [this](int key) { panelKey(key); };
    // Qt delivers a scroll area's wheel and mouse events to its viewport, so the filter has to sit
    // there and not on the text view.
    textView_->viewport()->installEventFilter(this);
    // sliderPressed comes from the user's hand on the bar and not from scrolling done in code, so
    // following the spoken text does not count as the user's scroll.
    connect(textView_->verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { userScrolled(); });
    fitToScrollWidth(textView_);
    column->addWidget(textView_, 1);

    auto* bar = new QHBoxLayout();
    bar_ = bar;
    bar->setSpacing(8);
    auto* home = barButton(readingContent_);
    home->setSymbol(QStringLiteral("house"), L("Home"));
    home->setToolTip(L("Back to Quorline"));
    connect(home, &QPushButton::clicked, this, [this] {
        if (onHome) onHome();
    });
    prevButton_ = barButton(readingContent_);
    prevButton_->setText(QStringLiteral("\u25C0"));
    connect(prevButton_, &QPushButton::clicked, this, [this] {
        if (onPrev) onPrev();
    });
    playButton_ = barButton(readingContent_);
    playButton_->setText(L("Play"));
    connect(playButton_, &QPushButton::clicked, this, [this] {
        if (onPlayToggle) onPlayToggle();
    });
    nextButton_ = barButton(readingContent_);
    nextButton_->setText(QStringLiteral("\u25B6"));
    connect(nextButton_, &QPushButton::clicked, this, [this] {
        if (onNext) onNext();
    });

    speedPopup_ = new ChoiceButton(readingContent_);
    // The rows match kSpeeds() index for index. The handler below and selectSpeed() rely on that,
    // so a separator or an extra row here would shift every speed after it.
    for (double s : kSpeeds()) speedPopup_->addItem(speedTitle(s));
    speedPopup_->selectItem(5);
    // A faster speed's longer title must never be cut to "…" in a full bar.
    speedPopup_->setFitsEveryTitle(true);
    speedPopup_->setToolTip(L("Speed"));
    speedPopup_->setAccessibilityLabel(L("Speed"));
    speedPopup_->onChange = [this](int index) {
        if (index >= 0 && index < int(kSpeeds().size()) && onSpeed) onSpeed(kSpeeds()[size_t(index)]);
    };
    readAsPopup_ = new ChoiceButton(readingContent_);
    readAsPopup_->setToolTip(L("Read as"));
    readAsPopup_->setAccessibilityLabel(L("Read as"));
    // The row index is of no use here, as the automatic choice and a separator come before the
    // languages; the value stored with the row is passed on instead.
    readAsPopup_->onChange = [this](int) {
        if (onReadAs) onReadAs(readAsPopup_->selectedValue());
    };
    voicePicker_ = new VoicePickerButton(true, readingContent_);
    voicePicker_->onPick = [this](const QString& id) {
        if (onVoice) onVoice(id);
    };

    statusLabel_ = new QLabel(readingContent_);
    QFont small = statusLabel_->font();
    small.setPointSizeF(11);
    statusLabel_->setFont(small);
    statusLabel_->setForegroundRole(QPalette::PlaceholderText);
    // An ignored width adds nothing to the bar's size hint, so a long status cannot raise the
    // window's minimum width. The label shows what fits, and its tooltip holds the whole text.
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLabel_->hide();

    followButton_ = barButton(readingContent_);
    followButton_->setCheckable(true);
    followButton_->setAccessibleName(L("Follow along"));
    connect(followButton_, &QPushButton::clicked, this, [this] { followToggled(); });
    auto* smaller = barButton(readingContent_);
    smaller->setText(QStringLiteral("A\u2212"));
    QFont f11 = smaller->font();
    f11.setPointSizeF(11);
    smaller->setFont(f11);
    connect(smaller, &QPushButton::clicked, this, [this] {
        if (onTextSize) onTextSize(-0.1);
    });
    auto* bigger = barButton(readingContent_);
    bigger->setText(QStringLiteral("A+"));
    QFont f15 = bigger->font();
    f15.setPointSizeF(15);
    bigger->setFont(f15);
    connect(bigger, &QPushButton::clicked, this, [this] {
        if (onTextSize) onTextSize(0.1);
    });
    sizeButton_ = barButton(readingContent_);
    connect(sizeButton_, &QPushButton::clicked, this, [this] { toggleSize(); });
    auto* settings = barButton(readingContent_);
    settings->setSymbol(QStringLiteral("gearshape"), L("Settings"));
    settings->setToolTip(L("Settings"));
    connect(settings, &QPushButton::clicked, this, [this] {
        if (onSettings) onSettings();
    });

    const std::pair<QWidget*, const char*> named[] = {
        {home, "home"},           {prevButton_, "previous"}, {playButton_, "play"},       {nextButton_, "next"},
        {speedPopup_, "speed"},   {readAsPopup_, "readAs"},  {voicePicker_, "voice"},     {followButton_, "follow"},
        {smaller, "smallerText"}, {bigger, "largerText"},    {sizeButton_, "sizeButton"}, {settings, "settings"}};
    // A control that has already named itself keeps that name; the names in the table fill only
    // empty ones.
    for (const auto& [w, name] : named)
        if (w->objectName().isEmpty()) w->setObjectName(QString::fromLatin1(name));
    for (QWidget* w : std::initializer_list<QWidget*>{home, prevButton_, playButton_, nextButton_, speedPopup_,
                                                      readAsPopup_, voicePicker_})
        bar->addWidget(w);
    bar->addWidget(statusLabel_, 1);
    // While the status label is shown, its stretch of 1 takes the spare width. While it is hidden
    // this spacer takes it, so the right-hand buttons stay at the right edge in both cases.
    bar->addStretch(0);
    for (QWidget* w : std::initializer_list<QWidget*>{followButton_, smaller, bigger, sizeButton_, settings})
        bar->addWidget(w);
    column->addLayout(bar);

    // The bar never keeps the keyboard focus: Space, the arrows and Escape
    // stay the reading's keys after a control was clicked.
    for (QWidget* w : readingContent_->findChildren<QWidget*>())
        if (w != textView_ && !textView_->isAncestorOf(w)) w->setFocusPolicy(Qt::NoFocus);
    readingContent_->installEventFilter(this);
    // The loop above reaches only widgets that exist by then, so a bar control created after it
    // would need its own NoFocus. The text view was left out of it and takes the keyboard, passing
    // the panel's keys on through `onPanelKey`.
    textView_->setFocusPolicy(Qt::StrongFocus);

    // A child of the text view and not of its viewport: the banner stays where setBusy() puts it
    // while the text scrolls beneath.
    busyBanner_ = new QWidget(textView_);
    busyBanner_->setAttribute(Qt::WA_StyledBackground);
    busyBanner_->setStyleSheet(QStringLiteral("background: rgba(30,30,30,0.82); border-radius: 10px;"));
    auto* bannerRow = new QHBoxLayout(busyBanner_);
    bannerRow->setContentsMargins(16, 12, 16, 12);
    bannerRow->setSpacing(10);
    busySpinner_ = new BusySpinner(busyBanner_);
    // The banner is dark in either appearance: its spinner is drawn for dark.
    Appearance::setWindowAppearance(busySpinner_, true);
    bannerRow->addWidget(busySpinner_);
    busyLabel_ = new QLabel(busyBanner_);
    QFont bf = busyLabel_->font();
    bf.setPointSizeF(14);
    bf.setWeight(QFont::Medium);
    busyLabel_->setFont(bf);
    busyLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    bannerRow->addWidget(busyLabel_);
    busyBanner_->hide();
    refreshFollowFace();
}

// `content` must be one of the two contents, as the other one is worked out from it. Both remain
// children of the panel and only their place in the layout changes; the indexOf() test keeps a
// content that is already there from being added twice.
void OverlayPanel::attach(QWidget* content) {
    QWidget* other = content == readingContent_ ? static_cast<QWidget*>(homeContent_) : readingContent_;
    layout()->removeWidget(other);
    other->hide();
    if (layout()->indexOf(content) < 0) layout()->addWidget(content);
    content->show();
    placeCloseButton();
}

void OverlayPanel::placeCloseButton() {
    if (!closeButton_) return;
    closeButton_->resize(closeButton_->sizeHint().expandedTo({20, 20}));
    closeButton_->move(10, 9);
    // Qt puts a widget that gets a new parent on top of its siblings, as happens to a card in
    // setHomeContent(). Without the raise it would cover the button and take its clicks.
    closeButton_->raise();
}

void OverlayPanel::closeClicked() {
    // The reader's close control is Escape; Home's closes the card.
    if (mode_ == Mode::reading) dismiss();
    else close();
}

// Replaces the Home card and takes ownership of `content` by making it a child. Null or the card
// already in place is ignored. A card set during a reading stays hidden until setMode() attaches
// it.
void OverlayPanel::setHomeContent(QWidget* content) {
    if (!content || content == homeContent_) return;
    const bool shown = mode_ == Mode::home;
    if (shown) layout()->removeWidget(homeContent_);
    // Deleted later and not at once, so that a handler of the old card that led here can still
    // return into it.
    homeContent_->deleteLater();
    homeContent_->hide();
    homeContent_ = content;
    content->setParent(this);
    if (shown) attach(homeContent_);
    else content->hide();
    content->installEventFilter(this);
    placeCloseButton();
}

void OverlayPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = Compositing::cornerRadius(12);
    if (radius == 0) p.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath shape;
    // The outline is centred on its path, so the path lies half a pixel inside. In a panel 100
    // wide it runs from 0.5 to 99.5 and the 1-wide pen covers 0 to 100; on the bare rectangle half
    // of the line would be cut off.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(shape, Paper::resolve(Paper::background(), this));
    p.setPen(QPen(Paper::resolve(Paper::line(), this), 1));
    p.drawPath(shape);
}

// With y counted from the bottom, a frame's top edge is y + height. Code that changes the height
// and wants the top-left corner to stay must therefore compute y anew.
QRectF OverlayPanel::frame() const { return FloatingWindow::toBottomLeft(QRectF(geometry())); }

std::optional<QRectF> OverlayPanel::visibleFrame() const {
    // A hidden panel is measured against the primary screen, even if it was last shown on another
    // one.
    QScreen* s = isVisible() && screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return std::nullopt;
    return FloatingWindow::toBottomLeft(QRectF(s->availableGeometry()));
}

QRectF OverlayPanel::clampedToScreen(const QRectF& rect) const {
    const auto v = visibleFrame();
    return v ? PanelGeometry::clamped(rect, *v) : rect;
}

// Picks where the Home card goes: its saved frame, else the top-left corner of the visible panel,
// else a place on the screen. A saved frame is clamped when the panel is visible or Home lay under
// the reading, and is returned as it was stored otherwise. The height of 300 holds until
// sizeHomeToFit() fits the card.
QRectF OverlayPanel::homeFrame(const std::optional<QRectF>& saved, bool readOverHome) const {
    const QSizeF size(PanelGeometry::kHomeWidth, 300);
    if (saved) return isVisible() || readOverHome ? clampedToScreen(*saved) : *saved;
    const QRectF now = frame();
    // Keeps the top edge: a reader at y 200 and 700 high has its top at 900, so the card gets y
    // 600.
    if (isVisible()) return clampedToScreen({now.x(), now.y() + now.height() - 300, size.width(), size.height()});
    const auto v = visibleFrame();
    if (!v) return {0, 0, size.width(), size.height()};
    // The top edge lies 18 % of the screen's height below its top. On an area 1000 high that
    // starts at 0, y is 1000 - 300 - 180 = 520 and the top is at 820.
    return clampedToScreen(
        {v->x() + v->width() / 2 - 180, v->y() + v->height() - 300 - 0.18 * v->height(), size.width(), size.height()});
}

void OverlayPanel::setMode(Mode mode, bool animated) {
    if (mode == mode_) return;
    // Ended first, so that the frame reported for the old mode is not one from the middle of a
    // move. The report has to come before `mode_` changes.
    finishFrameAnimation();
    if (onModeFrameChange) onModeFrameChange(mode_, frame());
    // Read before the next line overwrites it: homeFrame() needs to know how the reading now
    // ending had begun.
    const bool readOverHome = homeUnderneath_;
    // True for a reading that starts while Home is on screen. dismiss() then leaves the window up,
    // where a reading that opened the window itself is hidden.
    homeUnderneath_ = mode == Mode::reading && isVisible();
    mode_ = mode;
    const std::optional<QRectF> saved = savedFrame ? savedFrame(mode) : std::nullopt;
    QRectF target;
    if (mode == Mode::reading) {
        std::vector<QRectF> screens;
        for (QScreen* s : QGuiApplication::screens())
            screens.push_back(FloatingWindow::toBottomLeft(QRectF(s->availableGeometry())));
        target = PanelGeometry::readerFrame(saved, {PanelGeometry::kReaderWidth, PanelGeometry::kReaderHeight}, screens,
                                            visibleFrame());
        target = grownToMinimum(target);
        attach(readingContent_);
        setWindowTitle(L("Reading"));
    } else {
        target = homeFrame(saved, readOverHome);
        attach(homeContent_);
        setWindowTitle(QStringLiteral("Quorline"));
    }
    // The reader floats above other windows; the Home card is a normal window.
    FloatingWindow::setAbove(this, mode == Mode::reading);
    // The window manager keeps a user's resize of the reader to the size its
    // layout needs; the fixed-width Home card has no such floor.
    setMinimumSize(0, 0);
    // Qt does not let a widget get smaller than its minimum, so a floor left in place would stop a
    // move through smaller sizes. It comes back when the move has ended, as refreshMinimumSize()
    // does nothing during an animation; for Home it returns at once and the minimum stays 0.
    const auto floor = [this] { refreshMinimumSize(); };
    if (animated) animateFrame(target, kModeChangeSeconds, QEasingCurve::OutCubic, floor);
    else {
        setFrame(target);
        floor();
    }
}

void OverlayPanel::showOnActiveSpace(bool makingKey, bool activating) {
    // A panel that is still the active window keeps the mark of the user's press, so showing it
    // again does not let readingEnded() send it to the back.
    if (!isActiveWindow()) userEngaged_ = false;
    focus_->stopWatching();
    // Told before activateWindow() below, while another window can still be the active one.
    if (makingKey) focus_->taking();
    SpacePlacement::show(this, activating, nullptr, [this, makingKey] {
        // A reader that stepped back when its reading ended floats again.
        if (mode_ == Mode::reading) FloatingWindow::setAbove(this, true);
        // The filter below needs the native window, which a widget may not have before it is first
        // shown. Showing again does not stack filters, because Qt moves one that is already
        // installed instead of adding it twice.
        FloatingWindow::show(this);
        // Every press on the window passes its native window first, whichever
        // control it lands on: a click is the user's engagement.
        if (windowHandle()) windowHandle()->installEventFilter(this);
        raise();
        if (makingKey) activateWindow();
    });
}

// Leaves the panel alone in Home mode, when it is hidden, or once the user has pressed a mouse
// button on it.
void OverlayPanel::readingEnded() {
    if (mode_ != Mode::reading || !isVisible() || userEngaged_) return;
    // With nowhere to give the keys back to, the reader keeps them in front.
    if (focus_->panelHasKeys() && !focus_->handBack(true)) return;
    // The finished reader steps back behind the window the user works in;
    // the keys are that window's, yet Esc still puts the reader away (an
    // Esc that reaches the panel is its own key).
    FloatingWindow::setAbove(this, false);
    // The state is dropped before lowering, since a window manager stacks windows marked as above
    // over the normal ones.
    lower();
    focus_->watchEscape([this] {
        if (isVisible() && mode_ == Mode::reading && !focus_->panelHasKeys()) dismiss();
    });
}

void OverlayPanel::orderOut() {
    // Asked before hide(), because a hidden window no longer has the keyboard and handBack() would
    // be told the wrong thing.
    const bool hadKeys = focus_->panelHasKeys();
    focus_->stopWatching();
    hide();
    focus_->handBack(hadKeys);
}

// A reading that began over a visible Home card leaves the window on screen and only calls
// `onClose`. This method does not change the mode, so going back to Home is up to that callback.
void OverlayPanel::dismiss() {
    if (!(mode_ == Mode::reading && homeUnderneath_)) orderOut();
    if (onClose) onClose();
}

void OverlayPanel::panelKey(int key) {
    switch (key) {
    case Qt::Key_Space:
        if (onPlayToggle) onPlayToggle();
        break;
    case Qt::Key_Escape: dismiss(); break;
    case Qt::Key_Left:
        if (onPrev) onPrev();
        break;
    case Qt::Key_Right:
        if (onNext) onNext();
        break;
    default: break;
    }
}

void OverlayPanel::keyPressEvent(QKeyEvent* event) {
    const int k = event->key();
    // These are the keys panelKey() handles. A key added there must be added here too, or it goes
    // on to QWidget unhandled.
    if (k == Qt::Key_Space || k == Qt::Key_Escape || k == Qt::Key_Left || k == Qt::Key_Right) {
        panelKey(k);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Every way the panel goes (not only orderOut) ends the watch on Esc.
void OverlayPanel::hideEvent(QHideEvent* event) {
    focus_->stopWatching();
    QWidget::hideEvent(event);
}

void OverlayPanel::closeEvent(QCloseEvent* event) {
    if (mode_ == Mode::reading) {
        // Closing the reader is turned into dismiss(), so that the window stays up over Home, or
        // is hidden by orderOut() with the keyboard handed back. An accepted close would skip
        // both.
        event->ignore();
        dismiss();
        return;
    }
    event->accept();
    if (onClose) onClose();
}

void OverlayPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Changes that isOwnFrameChange() counts as the panel's own are not reported, so a frame set
    // by code is not passed on as the user's choice. The argument is true for a move and false for
    // a resize.
    if (!isOwnFrameChange(true) && onFrameChange) onFrameChange(frame());
}

void OverlayPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateSizeButton();
    if (!isOwnFrameChange(false) && onFrameChange) onFrameChange(frame());
}

// Watches the native window, the text's viewport and the two contents. Returning true swallows the
// event, which happens only when the window manager has taken over a press.
bool OverlayPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) userEngaged_ = true;
    // Seen here only to mark the user's engagement. The same press goes on to the widget under the
    // pointer, where a drag can start.
    if (watched == windowHandle()) return false;
    if (watched == textView_->viewport() && event->type() == QEvent::Wheel && mode_ == Mode::reading) {
        // The wheel event is noted and not consumed, so the text still scrolls. A purely sideways
        // turn does not count as the user's scroll.
        if (static_cast<QWheelEvent*>(event)->angleDelta().y() != 0) userScrolled();
    }
    if (watched == homeContent_ && mode_ == Mode::home && event->type() == QEvent::MouseButtonPress &&
        pressToMoveOrResize(homeContent_, static_cast<QMouseEvent*>(event)))
        return true;
    if (watched == readingContent_ && mode_ == Mode::reading) {
        // Other events of the content come through here too, so `mouse` may be read only after the
        // event's type has been checked, as both tests below do.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress && pressToMoveOrResize(readingContent_, mouse)) return true;
        // Moves without a button arrive only because the constructor turned mouse tracking on for
        // this widget; by default Qt sends moves only while a button is held.
        if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
            const Qt::Edges edges = edgesAt(readingContent_->mapTo(this, mouse->position().toPoint()));
            const bool diagonalA = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
            const bool diagonalB = edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge);
            if (diagonalA) readingContent_->setCursor(Qt::SizeFDiagCursor);
            else if (diagonalB) readingContent_->setCursor(Qt::SizeBDiagCursor);
            else if (edges & (Qt::LeftEdge | Qt::RightEdge)) readingContent_->setCursor(Qt::SizeHorCursor);
            else if (edges) readingContent_->setCursor(Qt::SizeVerCursor);
            else readingContent_->unsetCursor();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Takes a point in the panel's coordinates. In a panel 600 wide, x from 0 to 5 is the left edge
// and 594 to 599 the right one. The sides are tested separately, so a point at (3, 3) gives top
// and left together, which resizes from the corner. Further in, the result is empty.
Qt::Edges OverlayPanel::edgesAt(const QPoint& at) const {
    Qt::Edges edges;
    if (at.x() < kResizeMargin) edges |= Qt::LeftEdge;
    if (at.x() >= width() - kResizeMargin) edges |= Qt::RightEdge;
    if (at.y() < kResizeMargin) edges |= Qt::TopEdge;
    if (at.y() >= height() - kResizeMargin) edges |= Qt::BottomEdge;
    return edges;
}

// Hands a left press to the window manager as a resize at the reader's edges, or as a move
// elsewhere. `at` is the widget whose coordinates the event uses. False means that nothing was
// started and the press can go on as an ordinary click.
bool OverlayPanel::pressToMoveOrResize(QWidget* at, QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !windowHandle()) return false;
    // A frame animation still running would set its next frame against the user's drag.
    finishFrameAnimation();
    // The Home card moves but keeps the size that fits its content.
    const Qt::Edges edges =
        mode_ == Mode::reading ? edgesAt(at->mapTo(this, event->position().toPoint())) : Qt::Edges();
    // The window manager moves or resizes the window; the panel hears of the
    // new frame through its move and resize events.
    const bool started = edges ? windowHandle()->startSystemResize(edges) : windowHandle()->startSystemMove();
    if (started) event->accept();
    return started;
}

QSizeF OverlayPanel::readingMinimumSize() const {
    // The bar at its preferred width: every control whole, no title cut to "…".
    const QMargins m = readingContent_->layout()->contentsMargins();
    const double width = bar_->sizeHint().width() + m.left() + m.right();
    const double height = readingContent_->minimumSizeHint().height();
    // A bar that wants 700 gives 700 + 16 + 16 = 732; one that wants 400 gives 432 and is raised
    // to 480.
    return {std::max(width, 480.0), std::max(height, PanelGeometry::kReaderMinHeight)};
}

// To be called after a change that can alter the bar's preferred width, such as a new voice or
// language title. During an animation it does nothing, as setMode() calls it again at the end of
// its move.
void OverlayPanel::refreshMinimumSize() {
    if (mode_ != Mode::reading || isAnimatingFrame()) return;
    setMinimumSize(readingMinimumSize().toSize());
}

QRectF OverlayPanel::grownToMinimum(const QRectF& frame) const {
    const QSizeF least = readingMinimumSize();
    if (frame.width() >= least.width() && frame.height() >= least.height()) return frame;
    // Grown about its top-left corner (the stored frame's y counts from the bottom).
    const double w = std::max(frame.width(), least.width()), h = std::max(frame.height(), least.height());
    // A frame at y 500 and 300 high has its top at 800. If the least height is 400, y becomes 400
    // and the top stays, unless clamping to the screen moves the frame.
    return clampedToScreen({frame.x(), frame.y() + frame.height() - h, w, h});
}

void OverlayPanel::setPlaying(bool playing) { playButton_->setText(playing ? L("Pause") : L("Play")); }

void OverlayPanel::setStatus(const std::optional<QString>& status) {
    statusLabel_->setText(status.value_or(QString()));
    statusLabel_->setToolTip(status.value_or(QString()));
    // No status hides the label, which is not the same as an empty text: that would leave an empty
    // label taking the bar's spare width.
    statusLabel_->setVisible(status.has_value());
}

void OverlayPanel::setBusy(const std::optional<QString>& text) {
    busyLabel_->setText(text.value_or(QString()));
    busyBanner_->setVisible(text.has_value());
    if (text) busySpinner_->start();
    else busySpinner_->stop();
    if (text) {
        // The new text must set the banner's width before it is centred: 200 wide in a text view
        // of 600, it lands at x 200.
        busyBanner_->adjustSize();
        busyBanner_->move((textView_->width() - busyBanner_->width()) / 2, 28);
        busyBanner_->raise();
    }
}

// isHidden() looks at the banner's own state, so this can be true while the whole panel is off the
// screen, where isVisible() would say false.
bool OverlayPanel::busyBannerVisible() const { return !busyBanner_->isHidden() && busyBanner_->window() == this; }

QRect OverlayPanel::busyBannerFrame() const { return busyBanner_->geometry(); }

QString OverlayPanel::busyBannerDebug() const {
    auto text = [](const QRectF& r) {
        auto n = [](double v) { return QString::number(v, 'g', 6); };
        return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(n(r.x()), n(r.y()), n(r.width()), n(r.height()));
    };
    const QWidget* parent = busyBanner_->parentWidget();
    QRect scroll;
    if (parent) {
        for (const QObject* child : parent->children())
            if (const auto* area = qobject_cast<const QAbstractScrollArea*>(child)) {
                scroll = area->geometry();
                break;
            }
    }
    // Widget coordinates always run downwards: every parent counts as flipped.
    return QStringLiteral("win %1 \u00B7 banner %2 in super %3 (flipped=%4) \u00B7 scroll %5")
        .arg(text(frame()), text(busyBannerFrame()), text(parent ? QRectF(parent->rect()) : QRectF()),
             parent ? QStringLiteral("yes") : QStringLiteral("no"), text(scroll));
}

void OverlayPanel::setAppearance(const QString& name) {
    // Stays empty for a name other than "light" or "dark", and then neither of the two is asked
    // for.
    std::optional<bool> dark;
    if (name == QLatin1String("light")) dark = false;
    else if (name == QLatin1String("dark")) dark = true;
    Appearance::setWindowAppearance(this, dark);
    appearanceChanged();
    update();
}

void OverlayPanel::setVoices(const QString& selected, const QString& language) {
    voicePicker_->setToolTip(L("Voice for %@", language));
    voicePicker_->select(selected);
    refreshMinimumSize();
}

void OverlayPanel::selectVoice(const QString& id) {
    voicePicker_->select(id);
    refreshMinimumSize();
}

void OverlayPanel::setReadAs(const std::vector<ReadAsItem>& items, const QString& detected,
                             const std::optional<QString>& selected) {
    if (readAsPopup_->isOpen()) readAsPopup_->open();
    readAsPopup_->removeAllItems();
    // With fewer than two languages there is nothing to choose, so the popup shows a single name,
    // disabled: the one item's, or the detected language's when the list is empty.
    if (items.size() < 2) {
        readAsPopup_->addItem(items.empty() ? detected : items.front().name);
        readAsPopup_->setEnabled(false);
        refreshMinimumSize();
        return;
    }
    readAsPopup_->setEnabled(true);
    readAsPopup_->addItem(L("Auto (%@)", detected));
    readAsPopup_->addSeparator();
    for (const ReadAsItem& item : items)
        readAsPopup_->addItem(item.name, item.code, item.speaks,
                              item.speaks
                                  ? std::nullopt
                                  : std::optional<QString>(L("This language's voice isn't ready on this computer yet.")));
    // Row 0 is the automatic choice. It is selected when no language was chosen, and also when the
    // chosen code is not found among the rows.
    if (!(selected && readAsPopup_->selectItem(std::optional<QString>(*selected)))) readAsPopup_->selectItem(0);
    refreshMinimumSize();
}

QStringList OverlayPanel::readAsTitles() const {
    QStringList titles;
    const auto& items = readAsPopup_->items();
    for (int i = 0; i < int(items.size()); ++i) {
        if (items[size_t(i)].isSeparator()) titles << QStringLiteral("\u2014");
        else
            titles << (i == readAsPopup_->indexOfSelectedItem() ? QStringLiteral("\u2713 ") : QStringLiteral("  ")) +
                          items[size_t(i)].title;
    }
    return titles;
}

void OverlayPanel::selectSpeed(double speed) {
    const auto& speeds = kSpeeds();
    // Compared exactly, so only a value taken from kSpeeds() finds its row; another one leaves the
    // selection as it was.
    for (size_t i = 0; i < speeds.size(); ++i)
        if (speeds[i] == speed) speedPopup_->selectItem(int(i));
}

void OverlayPanel::fitToScrollWidth(ReadingTextView* view) {
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void OverlayPanel::sizeHomeToFit() {
    if (mode_ != Mode::home) return;
    // During a mode change's move the card's size is fitted to where the
    // move ends, and the move goes on to the fitted frame.
    const QRectF old = frameAnimation_ ? frameAnimation_->endValue().toRectF() : frame();
    const int width = int(PanelGeometry::kHomeWidth);
    // A card with wrapping text needs a height that depends on its width, so it is asked for the
    // fixed width's height; its size hint serves only when it has no such rule.
    const int fitting =
        homeContent_->hasHeightForWidth() ? homeContent_->heightForWidth(width) : homeContent_->sizeHint().height();
    const double height = std::max(PanelGeometry::kHomeMinHeight, std::ceil(double(fitting)));
    // The top edge stays: a card at y 500 and 300 high that now needs 420 moves to y 380. The
    // height was rounded up before, so a fraction does not cut off the last line.
    QRectF next(old.x(), old.y() + old.height() - height, PanelGeometry::kHomeWidth, height);
    if (const auto v = visibleFrame()) next = PanelGeometry::fitted(next, *v);
    if (frameAnimation_) frameAnimation_->setEndValue(next);
    else setFrame(next);
}

void OverlayPanel::updateSizeButton() {
    // Resize events can come before the bar is built, and updating the button then would use a
    // null pointer.
    if (!sizeButton_) return;
    const auto v = visibleFrame();
    // Without a screen the panel's own size takes the place of the visible area, so the button
    // still gets a face.
    const QSizeF visible = v ? v->size() : frame().size();
    const auto [symbol, label] = PanelGeometry::sizeButtonFace(PanelGeometry::isEnlarged(frame().size(), visible));
    sizeButton_->setSymbol(symbol, label);
    sizeButton_->setToolTip(label);
}
