/*
 * Draws a rounded tile around a centred column of labels and turns a press and release on it into
 * onClick. restyle() works out the border width and the colours of the labels and the bar from the
 * prominent and selected flags and the appearance; paintEvent() then draws the ground and outline
 * with that border. It runs at the end of construction, on each selection change and when the
 * palette or style changes. Progress and subtitle take turns in the same column, switched by
 * setProgress(), while activity only affects opacity and whether a click counts.
 */
#include "widgets/ChoiceTile.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/Constants.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/SystemColors.h"
#include "widgets/Paper.h"
#include "widgets/UiFonts.h"

namespace {

// The tile's progress: a track and its filled part in the tile's own ink
// (the stock bar is a dark groove with a dull chunk that the lime tile, or
// the olive it dims to on a dark window, swallows). The palette carries the
// two colours: Base the track, Highlight the fill.
class TileBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF track = QRectF(rect());
        const double radius = track.height() / 2;
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(track, radius, radius);
        // An empty range would divide by zero, so it counts as no progress and only the track is
        // drawn.
        const double span = maximum() > minimum() ? double(value() - minimum()) / (maximum() - minimum()) : 0;
        if (span <= 0) return;
        QRectF done = track;
        // The fill is never narrower than it is high, which keeps its ends round: on the 120 by 6
        // bar, 1% would be 1.2 wide and is drawn 6 wide.
        done.setWidth(std::max(track.height(), track.width() * std::clamp(span, 0.0, 1.0)));
        p.setBrush(palette().color(QPalette::Highlight));
        p.drawRoundedRect(done, radius, radius);
    }
};

}  // namespace

ChoiceTile::ChoiceTile(const QString& title, const QString& subtitle, bool prominent, bool showsProgress,
                       QWidget* parent)
    : QWidget(parent), prominent_(prominent) {
    setCursor(Qt::PointingHandCursor);
    title_ = new QLabel(title, this);
    title_->setFont(UiFonts::system(13, QFont::DemiBold));
    subtitle_ = new QLabel(subtitle, this);
    subtitle_->setFont(UiFonts::system(11));
    bar_ = new TileBar(this);
    // Thousandths let the bar move in finer steps than the whole percent in the text.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedSize(120, 6);
    barDetail_ = new QLabel(this);
    QFont detail = UiFonts::system(10.5, QFont::Medium);
    barDetail_->setFont(detail);
    barDetail_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    barRow_ = new QWidget(this);
    auto* barLayout = new QHBoxLayout(barRow_);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(8);
    barLayout->addWidget(bar_, 0, Qt::AlignVCenter);
    barLayout->addWidget(barDetail_, 1, Qt::AlignVCenter);
    // Only the bar's row is switched here; the subtitle stays visible beside it until
    // setProgress() is given a fraction.
    barRow_->setVisible(showsProgress);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(4);
    column->addStretch(1);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    column->addWidget(subtitle_, 0, Qt::AlignHCenter);
    column->addWidget(barRow_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Presses on the labels and the bar go to the tile itself, so the whole area clicks as one.
    for (QWidget* w : std::initializer_list<QWidget*>{title_, subtitle_, bar_, barDetail_, barRow_})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The effect fades the tile with its children. setActive() casts graphicsEffect() to this type
    // unchecked, so no other kind of effect may be put in its place.
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(1.0);
    restyle();
}

QString ChoiceTile::title() const { return title_->text(); }
void ChoiceTile::setTitle(const QString& title) { title_->setText(title); }
QString ChoiceTile::subtitle() const { return subtitle_->text(); }
void ChoiceTile::setSubtitle(const QString& subtitle) { subtitle_->setText(subtitle); }

void ChoiceTile::setSelected(bool selected) {
    selected_ = selected;
    restyle();
}

void ChoiceTile::setActive(bool active) {
    active_ = active;
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(alphaValue());
}

// Asks whether the row was hidden explicitly, so the answer is right even while the tile itself
// isn't on screen.
bool ChoiceTile::showsBar() const { return !barRow_->isHidden(); }
QString ChoiceTile::barDetail() const { return barDetail_->text(); }

void ChoiceTile::setProgress(std::optional<double> fraction, const std::optional<QString>& eta) {
    if (!fraction) {
        barRow_->hide();
        subtitle_->show();
        return;
    }
    barRow_->show();
    subtitle_->hide();
    // A fraction of 0.4237 sets the bar to 424 and, with an eta of "3 min", the text to "42% · 3
    // min".
    bar_->setValue(int(std::lround(std::clamp(*fraction, 0.0, 1.0) * 1000)));
    QString text = QString::number(std::lround(*fraction * 100)) + QStringLiteral("%");
    if (eta) text += QStringLiteral(" · ") + *eta;
    barDetail_->setText(text);
}

void ChoiceTile::restyle() {
    const bool dark = Appearance::isDark(this);
    // Only the prominent form shows selection by a thicker outline, since its fill is the same
    // either way; the plain form keeps 1.5 and gets a fill in paintEvent().
    if (prominent_) border_ = selected_ ? 2.5 : 1.5;
    // The prominent tile's ground doesn't change with the appearance, so its inks don't depend on
    // `dark` either.
    const QColor ink = Paper::qcolor(kHighlightInk());
    auto paint = [](QLabel* label, const QColor& color) {
        QPalette p = label->palette();
        // Changes one role in a copy of the label's own palette and leaves the others alone.
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    };
    paint(title_, prominent_ ? ink : Paper::resolve(SystemColors::label(), dark));
    paint(subtitle_, prominent_ ? Paper::qcolor(kHighlightInk().withAlpha(0.7))
                                : Paper::resolve(SystemColors::secondaryLabel(), dark));
    paint(barDetail_, prominent_ ? Paper::qcolor(kHighlightInk().withAlpha(0.75))
                                 : Paper::resolve(SystemColors::secondaryLabel(), dark));
    QPalette bar = bar_->palette();
    bar.setColor(QPalette::Base, prominent_ ? Paper::qcolor(kHighlightInk().withAlpha(0.18))
                                            : Paper::resolve(SystemColors::separator(), dark));
    bar.setColor(QPalette::Highlight, prominent_ ? Paper::qcolor(kHighlightInk().withAlpha(0.85))
                                                 : Paper::resolve(SystemColors::link(), dark));
    bar_->setPalette(bar);
    // Needed for the tile's own ground and outline, which the palettes set above don't cover.
    update();
}

void ChoiceTile::changeEvent(QEvent* event) {
    // No endless loop follows: restyle() sets palettes on the children only, never on the tile.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) restyle();
    QWidget::changeEvent(event);
}

void ChoiceTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::isDark(this);
    // A pen is centred on its path, so the shape moves in by half the border; otherwise the outer
    // half would be cut off at the widget's edge. A selected prominent tile moves in by 1.25.
    const double inset = border_ / 2;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 8, 8);
    if (prominent_) p.fillPath(shape, Paper::qcolor(kHighlightBG()));
    else if (selected_) p.fillPath(shape, Paper::qcolor(kHighlightSentenceBG()));
    p.setPen(QPen(
        prominent_ ? Paper::qcolor(kHighlightInk().withAlpha(0.9)) : Paper::resolve(SystemColors::separator(), dark),
        border_));
    p.drawPath(shape);
}

// Accepting the press makes the tile receive the matching release; QWidget's own handler would
// ignore it and pass it on to the parent.
void ChoiceTile::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ChoiceTile::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // The position is relative to the tile, so a release after dragging off it falls outside
    // rect(). Activity is checked at this moment, not at the press.
    if (active_ && rect().contains(event->position().toPoint()) && onClick) onClick();
}
