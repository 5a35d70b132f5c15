/*
 * Builds the reading panel's control row and passes clicks and choices out through callbacks that
 * the owner sets. State comes back through the setters: a click on play, for instance, leaves its
 * title alone until setPlaying is called. The follow button differs, since Qt flips its checked
 * state before onFollow runs, and setFollowFace then settles what it shows. A status moves between
 * a label in the row and a wrapped label above it, depending on the width left beside the
 * controls. Changes to the voice or "Read as" choices made through the setters end in
 * onWidthChange, so that the owner can react to a new preferred width.
 */
#include "reading/panel/PanelBar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/Constants.h"
#include "core/L10n.h"
#include "reading/panel/PanelGeometry.h"
#include "reading/picker/VoicePickerButton.h"
#include "widgets/BarButton.h"
#include "widgets/ChoiceButton.h"
#include "widgets/Symbols.h"

namespace {
// The status line gives up its width first. Beside the controls it shows a
// status only whole: one that does not fit there is shown whole on a line of
// its own above them (`wrapped`), wrapping at the bar's width, and this one
// stays empty so that nothing stands cut to "…". Its width does not depend
// on which of the two shows the text.
class StatusLine : public QLabel {
public:
    StatusLine(QWidget* parent, QLabel* wrapped) : QLabel(parent), wrapped_(wrapped) {}

    void setStatus(const QString& status) {
        status_ = status;
        place();
    }
    // Decides again from the stored status, not from the label's text, which is empty while the
    // wrapped line shows. With a status 180 pixels wide and a label 150 wide, this label is
    // emptied and the wrapped one appears; at 180 or more the text returns here. An empty status
    // measures 0, so it counts as fitting and hides the wrapped line.
    void place() {
        const bool beside = fontMetrics().horizontalAdvance(status_) <= width();
        setText(beside ? status_ : QString());
        wrapped_->setText(status_);
        // isHidden() asks whether this label itself was hidden, not whether it is on screen, so
        // the choice also comes out right before the panel is first shown.
        wrapped_->setVisible(!isHidden() && !beside);
    }

protected:
    // The room beside the controls changes with the bar's width, so the same status may have to
    // change lines on a resize.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        place();
    }

private:
    // Borrowed: the bar is its parent and deletes it.
    QLabel* wrapped_;
    QString status_;
};

BarButton* barButton(QWidget* parent) {
    auto* b = new BarButton(parent);
    b->setBezelStyle(BarButton::Bezel::accessoryBarAction);
    return b;
}
}  // namespace

PanelBar::PanelBar(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* bar = new QHBoxLayout;
    row_ = bar;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    auto* home = barButton(this);
    home->setSymbol(QStringLiteral("house"), L("Home"));
    home->setToolTip(L("Back to Quorline"));
    // The callbacks are tested before each call because calling an empty std::function throws; an
    // owner may leave any of them unset.
    connect(home, &QPushButton::clicked, this, [this] {
        if (onHome) onHome();
    });
    prevButton_ = barButton(this);
    prevButton_->setText(QStringLiteral("\u25C0"));
    connect(prevButton_, &QPushButton::clicked, this, [this] {
        if (onPrev) onPrev();
    });
    playButton_ = barButton(this);
    // As wide as its wider title, so the controls beside it stay put when
    // Play becomes Pause.
    playButton_->setText(L("Pause"));
    const int pauseWidth = playButton_->sizeHint().width();
    playButton_->setText(L("Play"));
    // Takes the larger of the two measured widths, since in a translation the word for Play may be
    // the longer one.
    playButton_->setMinimumWidth(std::max(pauseWidth, playButton_->sizeHint().width()));
    connect(playButton_, &QPushButton::clicked, this, [this] {
        if (onPlayToggle) onPlayToggle();
    });
    nextButton_ = barButton(this);
    nextButton_->setText(QStringLiteral("\u25B6"));
    connect(nextButton_, &QPushButton::clicked, this, [this] {
        if (onNext) onNext();
    });

    speedPopup_ = new ChoiceButton(this);
    for (double s : kSpeeds()) speedPopup_->addItem(speedTitle(s));
    speedPopup_->selectItem(5);
    // A faster speed's longer title must never be cut to "…" in a full bar.
    speedPopup_->setFitsEveryTitle(true);
    speedPopup_->setToolTip(L("Speed"));
    speedPopup_->setAccessibilityLabel(L("Speed"));
    // Rows were added in the order of kSpeeds(), so a row's index is also the index of its speed.
    // The range check keeps an index that names no row, such as -1, from reading outside the list.
    speedPopup_->onChange = [this](int index) {
        if (index >= 0 && index < int(kSpeeds().size()) && onSpeed) onSpeed(kSpeeds()[size_t(index)]);
    };
    readAsPopup_ = new ChoiceButton(this);
    readAsPopup_->setToolTip(L("Read as"));
    readAsPopup_->setAccessibilityLabel(L("Read as"));
    // Passes on the row's value and ignores its index: with the Auto row and the separator in
    // front, the first language sits at row 2, not 0.
    readAsPopup_->onChange = [this](int) {
        if (onReadAs) onReadAs(readAsPopup_->selectedValue());
    };
    voicePicker_ = new VoicePickerButton(true, this);
    voicePicker_->onPick = [this](const QString& id) {
        if (onVoice) onVoice(id);
    };

    wrappedStatus_ = new QLabel(this);
    wrappedStatus_->setObjectName(QStringLiteral("statusWrapped"));
    wrappedStatus_->setWordWrap(true);
    wrappedStatus_->hide();
    // The wrapped label has to exist by now, because the status line keeps a pointer to it and
    // writes to it on each placement.
    statusLabel_ = new StatusLine(this, wrappedStatus_);
    statusLabel_->setObjectName(QStringLiteral("status"));
    QFont small = statusLabel_->font();
    small.setPointSizeF(11);
    for (QLabel* label : {statusLabel_, wrappedStatus_}) {
        label->setFont(small);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    // Ignored makes the layout disregard the text's width. Without it, emptying or filling the
    // label could change its own width and so upset the test in place().
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLabel_->hide();

    followButton_ = barButton(this);
    followButton_->setCheckable(true);
    followButton_->setAccessibleName(L("Follow along"));
    connect(followButton_, &QPushButton::clicked, this, [this] {
        if (onFollow) onFollow();
    });
    auto* smaller = barButton(this);
    smaller->setText(QStringLiteral("A\u2212"));
    QFont f11 = smaller->font();
    f11.setPointSizeF(11);
    smaller->setFont(f11);
    connect(smaller, &QPushButton::clicked, this, [this] {
        if (onTextSize) onTextSize(-0.1);
    });
    auto* bigger = barButton(this);
    bigger->setText(QStringLiteral("A+"));
    QFont f15 = bigger->font();
    f15.setPointSizeF(15);
    bigger->setFont(f15);
    connect(bigger, &QPushButton::clicked, this, [this] {
        if (onTextSize) onTextSize(0.1);
    });
    sizeButton_ = barButton(this);
    connect(sizeButton_, &QPushButton::clicked, this, [this] {
        if (onToggleSize) onToggleSize();
    });
    auto* settings = barButton(this);
    settings->setSymbol(QStringLiteral("gearshape"), L("Settings"));
    settings->setToolTip(L("Settings"));
    connect(settings, &QPushButton::clicked, this, [this] {
        if (onSettings) onSettings();
    });

    const std::pair<QWidget*, const char*> named[] = {
        {home, "home"},           {prevButton_, "previous"}, {playButton_, "play"},       {nextButton_, "next"},
        {speedPopup_, "speed"},   {readAsPopup_, "readAs"},  {voicePicker_, "voice"},     {followButton_, "follow"},
        {smaller, "smallerText"}, {bigger, "largerText"},    {sizeButton_, "sizeButton"}, {settings, "settings"}};
    for (const auto& [w, name] : named)
        if (w->objectName().isEmpty()) w->setObjectName(QString::fromLatin1(name));
    for (QWidget* w : std::initializer_list<QWidget*>{home, prevButton_, playButton_, nextButton_, speedPopup_,
                                                      readAsPopup_, voicePicker_})
        bar->addWidget(w);
    // While shown, the status takes the spare width through its stretch of 1. While it is hidden,
    // the zero stretch after it expands instead and keeps the follow, text size and settings
    // buttons at the right edge.
    bar->addWidget(statusLabel_, 1);
    bar->addStretch(0);
    for (QWidget* w : std::initializer_list<QWidget*>{followButton_, smaller, bigger, sizeButton_, settings})
        bar->addWidget(w);
    column->addWidget(wrappedStatus_);
    column->addLayout(bar);

    // The bar never keeps the keyboard focus: Space, the arrows and Escape
    // stay the reading's keys after a control was clicked.
    setFocusPolicy(Qt::NoFocus);
    // Runs last because it reaches only the children that exist at this point; a control created
    // later would keep its own focus policy.
    for (QWidget* w : findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
}

void PanelBar::changedWidth() {
    if (onWidthChange) onWidthChange();
}

void PanelBar::setPlaying(bool playing) { playButton_->setText(playing ? L("Pause") : L("Play")); }

// Visibility is set before the text, since place() reads isHidden() to decide on the wrapped line.
// No status gives an empty text, which clears both labels.
void PanelBar::setStatus(const std::optional<QString>& status) {
    statusLabel_->setToolTip(status.value_or(QString()));
    statusLabel_->setVisible(status.has_value());
    // The cast holds because the constructor stores a StatusLine in this QLabel pointer.
    static_cast<StatusLine*>(statusLabel_)->setStatus(status.value_or(QString()));
}

void PanelBar::setVoices(const QString& selected, const QString& language) {
    voicePicker_->setToolTip(L("Voice for %@", language));
    voicePicker_->select(selected);
    changedWidth();
}

void PanelBar::selectVoice(const QString& id) {
    voicePicker_->select(id);
    changedWidth();
}

void PanelBar::setReadAs(const std::vector<ReadAsItem>& items, const QString& detected,
                         const std::optional<QString>& selected) {
    if (readAsPopup_->isOpen()) readAsPopup_->open();
    readAsPopup_->removeAllItems();
    // With one language or none there is nothing to choose: the popup shows that language's name,
    // or the detected one, and is disabled.
    if (items.size() < 2) {
        readAsPopup_->addItem(items.empty() ? detected : items.front().name);
        readAsPopup_->setEnabled(false);
        changedWidth();
        return;
    }
    readAsPopup_->setEnabled(true);
    readAsPopup_->addItem(L("Auto (%@)", detected));
    readAsPopup_->addSeparator();
    for (const ReadAsItem& item : items)
        readAsPopup_->addItem(
            item.name, item.code, item.speaks,
            item.speaks ? std::nullopt
                        : std::optional<QString>(L("This language's voice isn't ready on this computer yet.")));
    // Falls back to the Auto row both when nothing is selected and when the selected code is not
    // among the items.
    if (!(selected && readAsPopup_->selectItem(std::optional<QString>(*selected)))) readAsPopup_->selectItem(0);
    changedWidth();
}

// Gives the rows as plain text, for example "✓ Auto (English)", "—", "  French"; the dash stands
// for the separator.
QStringList PanelBar::readAsTitles() const {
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

// Compares exactly, so a speed that is not in kSpeeds() leaves the current choice as it is.
void PanelBar::selectSpeed(double speed) {
    const auto& speeds = kSpeeds();
    for (size_t i = 0; i < speeds.size(); ++i)
        if (speeds[i] == speed) speedPopup_->selectItem(int(i));
}

void PanelBar::setSizeFace(bool enlarged) {
    const auto [symbol, label] = PanelGeometry::sizeButtonFace(enlarged);
    sizeButton_->setSymbol(symbol, label);
    sizeButton_->setToolTip(label);
}

// Three states come from two flags: on is following, off but enabled is paused, and off and not
// enabled is switched off. setChecked does not emit clicked, so this cannot call back into
// onFollow.
void PanelBar::setFollowFace(bool on, bool enabled) {
    followButton_->setChecked(on);
    // Drawn at 36 and shown at 18, which leaves enough pixels for a screen at double scale. As a
    // mask only its alpha counts, so the black can be recoloured to suit the button.
    QIcon icon(QPixmap::fromImage(followGlyph(on, 36)));
    icon.setIsMask(true);
    followButton_->setIcon(icon);
    followButton_->setIconSize(QSize(18, 18));
    followButton_->setText(QString());
    followButton_->setToolTip(on ? L("Auto-scroll is on: the text follows the voice")
                              : enabled
                                  ? L("Auto-scroll is paused while you look elsewhere: click to return to the voice")
                                  : L("Auto-scroll is off: the text stays where you leave it"));
}

// Draws in a space 34 units wide, scaled to the wanted side; a fractional side is rounded up to
// whole pixels, so 17.5 gives an 18 pixel image.
QImage PanelBar::followGlyph(bool on, double side) {
    const int px = std::max(1, int(std::ceil(side)));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(side / 34.0, side / 34.0);
    // The glyph space has y upwards: flip once so the numbers read as given.
    p.translate(0, 34);
    p.scale(1, -1);
    QPainterPath square;
    square.addRoundedRect(QRectF(1, 12, 20, 20), 4, 4);
    p.fillPath(square, Qt::black);
    // From here painting erases: the letter becomes a hole in the square. The mode is set before
    // save(), so it survives restore() and still holds for the arrow's margin below.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    {
        p.save();
        QFont font;
        font.setBold(true);
        font.setPixelSize(15);
        p.translate(5.6, 12.7);
        // Flips back for the text alone, which would otherwise stand upside down.
        p.scale(1, -1);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(0, 0), QStringLiteral("A"));
        p.restore();
    }
    const QString symbol = on ? QStringLiteral("location.fill") : QStringLiteral("location");
    const QString drawn = Symbols::has(symbol) ? symbol : QStringLiteral("location.fill");
    if (Symbols::has(QStringLiteral("location.fill"))) {
        // Erases 25 shifted copies of the filled arrow, up to 2.5 units each way, to clear a gap
        // between it and the square's corner. The filled shape is used for the off face too, so no
        // part of the square shows inside the outline.
        for (double dx : {-2.5, -1.25, 0.0, 1.25, 2.5})
            for (double dy : {-2.5, -1.25, 0.0, 1.25, 2.5})
                Symbols::draw(p, QStringLiteral("location.fill"), QRectF(17 + dx, dy, 15, 15), Symbols::Weight::bold,
                              Qt::black);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (drawn == symbol) {
            Symbols::draw(p, drawn, QRectF(17, 0, 15, 15), Symbols::Weight::bold, Qt::black);
        } else {
            // No outline glyph in the set: the off face is the arrow's outline.
            Symbols::draw(p, drawn, QRectF(17, 0, 15, 15), Symbols::Weight::bold, Qt::black);
            // Erases a smaller copy set in by 2.5 units on each side, (15 - 10) / 2, which leaves
            // the rim.
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            Symbols::draw(p, drawn, QRectF(19.5, 2.5, 10, 10), Symbols::Weight::bold, Qt::black);
        }
    }
    // The painter must let go of the image before it is returned.
    p.end();
    return image;
}
