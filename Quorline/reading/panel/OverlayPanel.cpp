/*
 * Builds one top-level widget holding two contents, the reading layout and the Home card, and
 * swaps them in a single layout slot as the mode changes. Controls report through callback members
 * that are looked up at the moment of use, and an unset callback is skipped. Frame changes go
 * through geometry_ and the keyboard focus through focus_, so mode changes, showing and dismissing
 * are mostly a matter of calling these two in the right order. Presses, wheel turns and hovering
 * reach the panel through one event filter installed on the contents, the text viewport and the
 * native window.
 */
#include "reading/panel/OverlayPanel.h"

#include <QAbstractScrollArea>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include "core/L10n.h"
#include "core/MDStyle.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/DesktopMotion.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/x11/Compositing.h"
#include "platform/x11/FloatingWindow.h"
#include "reading/panel/PanelFocus.h"
#include "reading/panel/ReadingTextView.h"
#include "reading/panel/SpacePlacement.h"
#include "widgets/BarButton.h"
#include "widgets/BusySpinner.h"
#include "widgets/Paper.h"
#include "widgets/PaperPalette.h"
#include "widgets/QuietIconButton.h"

namespace {
// A control's handler: the panel's callback of the moment, skipped while unset.
template <typename... A>
std::function<void(A...)> calling(const std::function<void(A...)>& callback) {
    // The capture is a reference to the panel's member, not a copy. The bar is wired in the
    // constructor, when the callbacks are still empty, so a copy would stay empty however the
    // owner sets them later.
    return [&callback](A... a) {
        if (callback) callback(a...);
    };
}
}  // namespace

OverlayPanel::OverlayPanel()
    : QWidget(nullptr), geometry_(std::make_unique<PanelGeometry>(this)), focus_(std::make_unique<PanelFocus>(this)) {
    // The title follows the mode; a panel starts in reading mode.
    setWindowTitle(L("Reading"));
    // paintEvent fills a rounded shape; without this attribute the corners outside it would show
    // as opaque.
    setAttribute(Qt::WA_TranslucentBackground);
    FloatingWindow::apply(this);
    homeContent_ = new QWidget(this);
    homeContent_->setMinimumSize(int(PanelGeometry::kHomeWidth), int(PanelGeometry::kHomeMinHeight));
    homeContent_->hide();
    // The filter lets a press on the card's background move the window. setHomeContent installs it
    // again on each card that replaces this one.
    homeContent_->installEventFilter(this);
    buildReadingContent();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Frames come from the geometry rules, not from the content's minimum.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // closeButton_ is still null here, so the placing inside attach does nothing; the button is
    // placed explicitly once it exists below.
    attach(readingContent_);
    // The window has no frame of its own: its close control sits in the
    // top-left corner above either content.
    closeButton_ = new QuietIconButton(
        QStringLiteral("xmark"), L("Close"), [this] { closeClicked(); }, this);
    closeButton_->setObjectName(QStringLiteral("close"));
    closeButton_->setAccessibleName(L("Close"));
    // A click on the button must not pull the keyboard focus out of the text.
    closeButton_->setFocusPolicy(Qt::NoFocus);
    closeButton_->setSymbolSize(11, Symbols::Weight::semibold);
    placeCloseButton();
    // This size stands if no visible screen frame can be found; otherwise setFrame below replaces
    // it. The minimum can already widen it when the bar needs more room.
    resize(int(PanelGeometry::kReaderWidth), int(PanelGeometry::kReaderHeight));
    setMinimumSize(readingMinimumSize().toSize());
    if (const auto v = geometry_->visibleFrame()) {
        setFrame(PanelGeometry::readerFrame(std::nullopt, {PanelGeometry::kReaderWidth, PanelGeometry::kReaderHeight},
                                            {*v}, *v));
    }
    updateSizeButton();
    // Without tracking, Qt reports moves only while a button is held, and the edge cursor in
    // eventFilter depends on moves with no button down.
    setMouseTracking(true);
    readingContent_->setMouseTracking(true);
    PaperPalette::apply(this);
    appearanceObserver_ = NotificationCenter::shared().addObserver(
        Appearance::changed(), [this](const Notification&) { appearanceChanged(); });
    Compositing::watch();
    // The corner radius in paintEvent comes from Compositing, so a change there needs a repaint
    // and no new layout.
    compositingObserver_ =
        NotificationCenter::shared().addObserver(Compositing::changed(), [this](const Notification&) { update(); });
}

// Defined here because the header only forward-declares PanelFocus, and unique_ptr needs the
// complete type to delete it.
OverlayPanel::~OverlayPanel() = default;

void OverlayPanel::buildReadingContent() {
    readingContent_ = new QWidget(this);
    auto* column = new QVBoxLayout(readingContent_);
    // The deep top margin keeps the text clear of the close button, which sits at y 9 and at its
    // least height of 20 ends at 29, above the 38 where the text starts.
    column->setContentsMargins(16, 38, 16, 14);
    column->setSpacing(10);

    textView_ = new ReadingTextView(readingContent_);
    textView_->setFont(AttributedDocument::font(MDStyle::body()));
    // Both the viewport fill and the style sheet background are turned off so that the paper
    // painted by the panel shows through the text.
    textView_->viewport()->setAutoFillBackground(false);
    textView_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // The view reports an offset in its document, while the owner works with offsets of the
    // display text. A position with no display counterpart is dropped and seeks nowhere.
    textView_->onClickChar = [this](int position) {
        const auto index = positions_.display(position);
        if (index && onSeekChar) onSeekChar(*index);
    };
    textView_->onMarginPress = [this](QMouseEvent* event) { return pressToMoveOrResize(textView_->viewport(), event); };
    textView_->onPanelKey = [this](int key) { panelKey(key); };
    textView_->viewport()->installEventFilter(this);
    // sliderPressed comes from the user taking hold of the scroll bar handle. Scrolling done by
    // code does not emit it, so following the voice does not pause itself.
    connect(textView_->verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { userScrolled(); });
    fitToScrollWidth(textView_);
    column->addWidget(textView_, 1);

    bar_ = new PanelBar(readingContent_);
    bar_->onHome = calling(onHome);
    bar_->onPrev = calling(onPrev);
    bar_->onPlayToggle = calling(onPlayToggle);
    bar_->onNext = calling(onNext);
    bar_->onSpeed = calling(onSpeed);
    bar_->onReadAs = calling(onReadAs);
    bar_->onVoice = calling(onVoice);
    bar_->onFollow = [this] { followToggled(); };
    bar_->onTextSize = calling(onTextSize);
    bar_->onToggleSize = [this] { toggleSize(); };
    bar_->onSettings = calling(onSettings);
    // The least width of the reader is derived from the bar's row, so a change in the bar's width
    // has to renew it.
    bar_->onWidthChange = [this] { refreshMinimumSize(); };
    column->addWidget(bar_);

    readingContent_->installEventFilter(this);
    textView_->setFocusPolicy(Qt::StrongFocus);

    // The banner is a child of the text view but in no layout, so it floats over the text without
    // shifting it; setBusy positions it.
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
    // The banner's style has no selector and therefore reaches its children too. The transparent
    // background keeps the label from painting a second translucent dark layer over the first.
    busyLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    bannerRow->addWidget(busyLabel_);
    busyBanner_->hide();
    refreshFollowFace();
}

void OverlayPanel::attach(QWidget* content) {
    QWidget* other = content == readingContent_ ? static_cast<QWidget*>(homeContent_) : readingContent_;
    // Taking a widget out of a layout neither hides nor deletes it, hence the explicit hide. The
    // content that leaves stays a child of the panel, ready to be attached again.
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
    // The button overlaps the content as a sibling, so it must be raised again after another
    // content is shown or added.
    closeButton_->raise();
}

void OverlayPanel::closeClicked() {
    // The reader's close control is Escape; Home's closes the card.
    if (mode_ == Mode::reading) dismiss();
    else close();
}

void OverlayPanel::setHomeContent(QWidget* content) {
    if (!content || content == homeContent_) return;
    const bool shown = mode_ == Mode::home;
    if (shown) layout()->removeWidget(homeContent_);
    // Deletion waits for the event loop, so the old card may still be on the call stack, for
    // instance when one of its own handlers led here.
    homeContent_->deleteLater();
    homeContent_->hide();
    homeContent_ = content;
    // Changing the parent hides a widget, so a card that should be on screen is shown again by
    // attach.
    content->setParent(this);
    if (shown) attach(homeContent_);
    else content->hide();
    content->installEventFilter(this);
    placeCloseButton();
}

void OverlayPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // With a radius of 0 the shape is a plain rectangle, and smoothing is turned off for it.
    const double radius = Compositing::cornerRadius(12);
    if (radius == 0) p.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath shape;
    // A pen 1 wide is centred on its path, so the path is inset by half a pixel to keep the whole
    // line inside the widget. At a width of 640 the sides lie at 0.5 and 639.5 and the line covers
    // 0 to 1 and 639 to 640.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(shape, Paper::resolve(Paper::background(), this));
    p.setPen(QPen(Paper::resolve(Paper::line(), this), 1));
    p.drawPath(shape);
}

QRectF OverlayPanel::frame() const { return geometry_->frame(); }

void OverlayPanel::setFrame(const QRectF& frame) { geometry_->setFrame(frame); }

void OverlayPanel::animateFrame(const QRectF& frame, double seconds, QEasingCurve::Type curve,
                                std::function<void()> done) {
    geometry_->animateFrame(frame, seconds, curve, reduceMotionOverride.value_or(DesktopMotion::reduceMotion()),
                            std::move(done));
}

void OverlayPanel::toggleSize() {
    // The compact width depends on the mode because the reader and the Home card have different
    // standard widths.
    const double compactWidth = mode_ == Mode::reading ? PanelGeometry::kReaderWidth : PanelGeometry::kHomeWidth;
    // The size button shows its new face once the panel has its new size.
    animateFrame(geometry_->toggledSize(compactWidth), kResizeSeconds, QEasingCurve::InOutQuad, [this] {
        // moveEvent and resizeEvent skip changes that geometry_ counts as its own, so the settled
        // frame is reported here, once, when the move is done.
        updateSizeButton();
        if (onFrameChange) onFrameChange(frame());
    });
}

void OverlayPanel::setMode(Mode mode, bool animated) {
    if (mode == mode_) return;
    // Ending a running move first means that the frame reported next, under the old mode, is a
    // settled one and not a position halfway.
    geometry_->finishAnimation();
    if (onModeFrameChange) onModeFrameChange(mode_, frame());
    // Read before the next line overwrites it. Going from a visible Home card to the reader sets
    // homeUnderneath_ to true; going back, readOverHome is true while homeUnderneath_ becomes
    // false, and homeFrame learns that the reader had been opened over the card.
    const bool readOverHome = homeUnderneath_;
    homeUnderneath_ = mode == Mode::reading && isVisible();
    mode_ = mode;
    const std::optional<QRectF> saved = savedFrame ? savedFrame(mode) : std::nullopt;
    QRectF target;
    if (mode == Mode::reading) {
        // A saved frame may be smaller than the bar now needs, so it is grown to the minimum
        // before use.
        target = geometry_->grownTo(geometry_->readerFrame(saved), readingMinimumSize());
        attach(readingContent_);
        setWindowTitle(L("Reading"));
    } else {
        target = geometry_->homeFrame(saved, readOverHome);
        attach(homeContent_);
        setWindowTitle(QStringLiteral("Quorline"));
    }
    // The reader floats above other windows; the Home card is a normal window.
    FloatingWindow::setAbove(this, mode == Mode::reading);
    // The window manager keeps a user's resize of the reader to the size its
    // layout needs; the fixed-width Home card has no such floor.
    setMinimumSize(0, 0);
    // The floor returns only after the new frame is reached, since the minimum of the mode being
    // left could hold the window larger than its target on the way. For Home the call does
    // nothing, and the minimum stays at zero.
    const auto floor = [this] { refreshMinimumSize(); };
    if (animated) animateFrame(target, kModeChangeSeconds, QEasingCurve::OutCubic, floor);
    else {
        setFrame(target);
        floor();
    }
}

void OverlayPanel::showOnActiveSpace(bool makingKey, bool activating) {
    // A panel that is already the active window keeps its engagement; otherwise this counts as a
    // new showing and earlier clicks are forgotten.
    if (!isActiveWindow()) userEngaged_ = false;
    focus_->stopWatching();
    // This has to come before the panel is shown and activated, while another window can still be
    // the one holding the keys.
    if (makingKey) focus_->taking();
    SpacePlacement::show(this, activating, nullptr, [this, makingKey] {
        // A reader that stepped back when its reading ended floats again.
        if (mode_ == Mode::reading) FloatingWindow::setAbove(this, true);
        // The native window may not exist before this call, so the filter goes on after it. Qt
        // does not double a filter that is installed again, so repeated showings are harmless.
        FloatingWindow::show(this);
        // Every press on the window passes its native window first, whichever
        // control it lands on: a click is the user's engagement.
        if (windowHandle()) windowHandle()->installEventFilter(this);
        raise();
        if (makingKey) activateWindow();
    });
}

void OverlayPanel::readingEnded() {
    // A click since the last showing means the user is working in the panel, and it then stays in
    // front with its keys.
    if (mode_ != Mode::reading || !isVisible() || userEngaged_) return;
    // With nowhere to give the keys back to, the reader keeps them in front.
    if (focus_->panelHasKeys() && !focus_->handBack(true)) return;
    // The finished reader steps back behind the window the user works in;
    // the keys are that window's, yet Esc still puts the reader away (an
    // Esc that reaches the panel is its own key).
    FloatingWindow::setAbove(this, false);
    lower();
    // The conditions are tested when Esc arrives, not now: by then the user may have gone Home or
    // given the panel the keys. In the latter case keyPressEvent dismisses the reader, and acting
    // here as well would report onClose twice.
    focus_->watchEscape([this] {
        if (isVisible() && mode_ == Mode::reading && !focus_->panelHasKeys()) dismiss();
    });
}

void OverlayPanel::orderOut() {
    // Asked before hiding, because a hidden window no longer holds the keys and the answer would
    // be lost.
    const bool hadKeys = focus_->panelHasKeys();
    focus_->stopWatching();
    hide();
    focus_->handBack(hadKeys);
}

void OverlayPanel::dismiss() {
    // A reader opened over a visible Home card shares its window with it, so hiding would take the
    // card away as well. The panel stays up and onClose alone tells the owner.
    if (!(mode_ == Mode::reading && homeUnderneath_)) orderOut();
    if (onClose) onClose();
}

// Shared by the text view, which passes its keys on through onPanelKey, and by keyPressEvent, so
// the keys act alike wherever the focus is.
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
        // Ignoring the event stops Qt from hiding the window itself; dismiss decides whether it
        // goes, as it must stay when Home lies underneath.
        event->ignore();
        dismiss();
        return;
    }
    // An accepted close lets Qt hide the panel once this handler returns, so onClose runs while
    // the card is still showing.
    event->accept();
    if (onClose) onClose();
}

void OverlayPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The argument tells a move (true) from a resize (false), so that what gets reported is a
    // change made from outside, such as the user dragging the window.
    if (!geometry_->isOwnChange(true) && onFrameChange) onFrameChange(frame());
}

void OverlayPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateSizeButton();
    if (!geometry_->isOwnChange(false) && onFrameChange) onFrameChange(frame());
}

bool OverlayPanel::eventFilter(QObject* watched, QEvent* event) {
    // Noted before any early return, so a press on any watched object counts, including one that
    // goes on to start a move.
    if (event->type() == QEvent::MouseButtonPress) userEngaged_ = true;
    // The native window is watched for presses alone. Returning false passes its events on, and Qt
    // then delivers them to the widgets.
    if (watched == windowHandle()) return false;
    if (watched == textView_->viewport() && event->type() == QEvent::Wheel && mode_ == Mode::reading) {
        // A purely sideways turn has a y of 0 and does not pause following. The event is not
        // consumed, so the text still scrolls.
        if (static_cast<QWheelEvent*>(event)->angleDelta().y() != 0) userScrolled();
    }
    if (watched == homeContent_ && mode_ == Mode::home && event->type() == QEvent::MouseButtonPress &&
        pressToMoveOrResize(homeContent_, static_cast<QMouseEvent*>(event)))
        return true;
    if (watched == readingContent_ && mode_ == Mode::reading) {
        // Events of other kinds arrive here too; the pointer is read only after the type has been
        // checked to be a mouse press or move.
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress && pressToMoveOrResize(readingContent_, mouse)) return true;
        if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
            // Edges belong to the panel's frame, so the position is mapped from the content to the
            // panel first. Away from an edge the cursor is unset again, or the resize shape would
            // linger.
            const Qt::Edges edges = geometry_->edgesAt(readingContent_->mapTo(this, mouse->position().toPoint()));
            if (const auto shape = PanelGeometry::edgeCursor(edges)) readingContent_->setCursor(*shape);
            else readingContent_->unsetCursor();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool OverlayPanel::pressToMoveOrResize(QWidget* at, QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    // The Home card moves but keeps the size that fits its content.
    const bool resizable = mode_ == Mode::reading;
    // A false result leaves the event unaccepted, and the callers let it continue as an ordinary
    // press.
    const bool started = geometry_->startMoveOrResize(at->mapTo(this, event->position().toPoint()), resizable);
    if (started) event->accept();
    return started;
}

QSizeF OverlayPanel::readingMinimumSize() const {
    // The bar at its preferred width: every control whole, no title cut to "…".
    const QMargins m = readingContent_->layout()->contentsMargins();
    // A bar row 520 wide with margins of 16 on each side gives 552; a row of 400 would give 432
    // and is raised to the floor of 480.
    const double width = bar_->row()->sizeHint().width() + m.left() + m.right();
    const double height = readingContent_->minimumSizeHint().height();
    return {std::max(width, 480.0), std::max(height, PanelGeometry::kReaderMinHeight)};
}

void OverlayPanel::refreshMinimumSize() {
    // A minimum set during a frame animation could push the window off its path, so the request is
    // dropped; a mode change applies the floor itself when its move is done.
    if (mode_ != Mode::reading || isAnimatingFrame()) return;
    setMinimumSize(readingMinimumSize().toSize());
}

void OverlayPanel::setPlaying(bool playing) { bar_->setPlaying(playing); }

void OverlayPanel::setStatus(const std::optional<QString>& status) { bar_->setStatus(status); }

void OverlayPanel::setBusy(const std::optional<QString>& text) {
    busyLabel_->setText(text.value_or(QString()));
    busyBanner_->setVisible(text.has_value());
    if (text) busySpinner_->start();
    else busySpinner_->stop();
    if (text) {
        // The label already has its new text, so this gives the banner its final width before it
        // is centred. In a view 600 wide, a banner of 200 lands at x 200.
        busyBanner_->adjustSize();
        busyBanner_->move((textView_->width() - busyBanner_->width()) / 2, 28);
        busyBanner_->raise();
    }
}

// isHidden looks at the banner's own flag, so a busy banner counts even while the panel is off
// screen; isVisible would require every parent to be shown.
bool OverlayPanel::busyBannerVisible() const { return !busyBanner_->isHidden() && busyBanner_->window() == this; }

QRect OverlayPanel::busyBannerFrame() const { return busyBanner_->geometry(); }

QString OverlayPanel::busyBannerDebug() const {
    auto text = [](const QRectF& r) {
        // Six significant digits without trailing zeros: 640.0 prints as 640 and 12.5 as 12.5.
        auto n = [](double v) { return QString::number(v, 'g', 6); };
        return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(n(r.x()), n(r.y()), n(r.width()), n(r.height()));
    };
    const QWidget* parent = busyBanner_->parentWidget();
    // Stays empty when no scroll area is found, and then prints as {{0, 0}, {0, 0}}.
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
    std::optional<bool> dark;
    if (name == QLatin1String("light")) dark = false;
    else if (name == QLatin1String("dark")) dark = true;
    Appearance::setWindowAppearance(this, dark);
    appearanceChanged();
    update();
}

void OverlayPanel::setVoices(const QString& selected, const QString& language) { bar_->setVoices(selected, language); }

void OverlayPanel::selectVoice(const QString& id) { bar_->selectVoice(id); }

void OverlayPanel::setReadAs(const std::vector<ReadAsItem>& items, const QString& detected,
                             const std::optional<QString>& selected) {
    bar_->setReadAs(items, detected, selected);
}

QStringList OverlayPanel::readAsTitles() const { return bar_->readAsTitles(); }

void OverlayPanel::selectSpeed(double speed) { bar_->selectSpeed(speed); }

void OverlayPanel::fitToScrollWidth(ReadingTextView* view) {
    // Lines wrap at the view's width, so nothing needs sideways scrolling and the horizontal bar
    // can stay off.
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void OverlayPanel::sizeHomeToFit() {
    if (mode_ != Mode::home) return;
    // During a mode change's move the card's size is fitted to where the
    // move ends, and the move goes on to the fitted frame.
    const QRectF old = geometry_->settledFrame();
    const int width = int(PanelGeometry::kHomeWidth);
    // Wrapping text makes a card's height depend on its width, so the height is asked for at the
    // fixed Home width where the card supports that.
    const int fitting =
        homeContent_->hasHeightForWidth() ? homeContent_->heightForWidth(width) : homeContent_->sizeHint().height();
    const double height = std::max(PanelGeometry::kHomeMinHeight, std::ceil(double(fitting)));
    // Frames are stored with y upwards, so the top edge is y plus height, and this keeps it in
    // place. A card at y 300 and 400 high has its top at 700; grown to 500 it gets y 200 and the
    // top is still 700. Fitting to the screen afterwards may still shift it.
    QRectF next(old.x(), old.y() + old.height() - height, PanelGeometry::kHomeWidth, height);
    if (const auto v = geometry_->visibleFrame()) next = PanelGeometry::fitted(next, *v);
    geometry_->retarget(next);
}

void OverlayPanel::updateSizeButton() {
    // Resize events also lead here, and bar_ is null until the reading content has been built.
    if (bar_) bar_->setSizeFace(geometry_->isEnlarged());
}
