/*
 * Paints the pill's widgets from state that is read afresh at each paint, with colours resolved at
 * that moment. Assigning a public field such as the title font or the progress doesn't schedule a
 * repaint, so whoever changes one on a visible widget must call update(). The button tracks
 * hovering itself and takes the pressed and enabled states from its Qt base class.
 */
#include "connect-sessions/pill/ConnectPillButton.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "connect-sessions/pill/ConnectPillLook.h"
#include "platform/desktop/ApplicationIcon.h"
#include "widgets/Paper.h"

namespace {
// Moves each channel from a towards b: 0.2 and 1.0 with t = 0.16 give 0.328. The alpha stays that
// of a.
QColor blended(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF());
}
}  // namespace

// Only the address of the tint is kept, so the colour must outlive the button.
ConnectPillButton::ConnectPillButton(const std::optional<QString>& symbol, const QString& label,
                                     const DynamicColor& tint, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), tint_(&tint) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLabel(label);
}

void ConnectPillButton::setSymbol(const std::optional<QString>& name, double size, Symbols::Weight weight) {
    symbol_ = name;
    symbolSize_ = size;
    weight_ = weight;
    update();
}

void ConnectPillButton::setLabel(const QString& label) {
    setToolTip(label);
    setAccessibleName(label);
}

void ConnectPillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    p.setOpacity(enabled ? 1.0 : 0.35);
    // In a 38-wide button a filling capsule is 34 wide; the default plate in a 29-wide button is
    // 26, leaving 1.5 on either side.
    const double plateWidth = capsuleFills ? width() - 4.0 : capsuleWidth.value_or(diameter);
    const QRectF plate((width() - plateWidth) / 2, (height() - diameter) / 2, plateWidth, diameter);
    if (prominent) {
        QColor fill = Paper::resolve(ConnectPillLook::playFill(), this);
        const QColor glyph = Paper::resolve(ConnectPillLook::playGlyph(), this);
        // Pressed is tested before hovering because both are usually true at once. A disabled
        // button shows neither.
        if (enabled && isDown()) fill = blended(fill, glyph, 0.16);
        else if (enabled && hovering_) fill = blended(fill, glyph, 0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(plate, ConnectPillLook::playRadius, ConnectPillLook::playRadius);
        p.setPen(QPen(Paper::resolve(ConnectPillLook::playEdge(), this), 1));
        p.setBrush(Qt::NoBrush);
        // A one-unit pen straddles its path, so the path moves in by half a unit and the radius
        // drops from 6 to 5.5 to keep the edge inside the plate.
        p.drawRoundedRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    } else if (enabled && (isDown() || hovering_)) {
        p.setPen(Qt::NoPen);
        p.setBrush(Paper::resolve(isDown() ? ConnectPillLook::pressed() : ConnectPillLook::hover(), this));
        p.drawRoundedRect(plate, 13, 13);
    }
    const QColor tint = Paper::resolve(*tint_, this);
    if (!text().isEmpty()) {
        p.setFont(titleFont);
        p.setPen(tint);
        const QFontMetricsF fm(titleFont);
        const double trailing = trailingSymbol ? 7.5 + 3 : 0;
        // Room left for the title beside the glyph and its gap: 84 wide with a trailing glyph
        // leaves 84 - 8 - 10.5 = 65.5. ConnectPillView::apply() uses the same amounts to size the
        // voice button, so change them together.
        const double available = std::max(0.0, width() - (trailingSymbol ? 8.0 : 2.0) - trailing);
        const QString shown = fm.elidedText(text(), Qt::ElideRight, available);
        const double textWidth = fm.horizontalAdvance(shown);
        // Centres title and glyph as one group. A title 40 wide in a button of 84 starts at 16.75,
        // and its glyph at 59.75.
        const double left = (width() - textWidth - trailing) / 2;
        p.drawText(QRectF(left, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (trailingSymbol)
            Symbols::draw(p, *trailingSymbol, QRectF(left + textWidth + 3, (height() - 7.5) / 2, 7.5, 7.5),
                          Symbols::Weight::bold, tint);
    } else if (symbol_) {
        // Reached only when there is no title. With neither title nor symbol just the plate is
        // drawn, which is how the play button looks beneath its spinner.
        const QRectF square((width() - symbolSize_) / 2, (height() - symbolSize_) / 2, symbolSize_, symbolSize_);
        Symbols::draw(p, *symbol_, square, weight_, tint);
    }
}

void ConnectPillButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ConnectPillButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

ConnectPillIcon::ConnectPillIcon(QWidget* parent) : QWidget(parent) {
    setFixedSize(18, 18);
    // Mouse events reach the pill view, which drags the panel.
    setAttribute(Qt::WA_NoMousePropagation, false);
}

void ConnectPillIcon::setAppPath(const std::optional<QString>& path) {
    // Cleared first, so a missing path falls back to the generic glyph instead of keeping the
    // former client's icon.
    icon_ = QIcon();
    // The client's application (its desktop entry) names its icon.
    if (path) icon_ = ApplicationIcon::forPath(*path);
    update();
}

void ConnectPillIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!icon_.isNull()) {
        icon_.paint(&p, rect());
        return;
    }
    Symbols::draw(p, QStringLiteral("app"), QRectF(rect()), Symbols::Weight::regular,
                  Paper::resolve(Paper::dim(), this));
}

// The overlay covers the whole pill and would otherwise swallow the clicks meant for the buttons.
PillOverlay::PillOverlay(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

QRectF PillOverlay::progressRect() const {
    // Written as a negation so that NaN is rejected along with zero and negative values.
    if (!showsProgress || !(progress > 0)) return {};
    const double w = width(), h = height();
    const double full = w - h;
    // In a pill of 236 by 36 the full line is 200 long: 0.25 gives 50, 0.001 is raised to 2 so
    // that it can be seen, and 1.3 is capped at 200.
    const double bar = std::max(2.0, full * std::min(progress, 1.0));
    return {h / 2, h - 1.5 - ConnectPillLook::progressHeight, bar, ConnectPillLook::progressHeight};
}

void PillOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the outline's width, which keeps the whole stroke inside the widget; the radius of 9.25
    // is the pill's 10 less this inset.
    const double inset = 0.75;
    p.setPen(QPen(Paper::resolve(ConnectPillLook::edge(), this), ConnectPillLook::edgeWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 9.25, 9.25);
    const QRectF bar = progressRect();
    if (bar.isEmpty()) return;
    p.setPen(Qt::NoPen);
    p.setBrush(Paper::resolve(ConnectPillLook::progress(), this));
    p.drawRoundedRect(bar, 1, 1);
}
