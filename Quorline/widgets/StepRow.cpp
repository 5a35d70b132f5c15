/*
 * Lays out a numbered badge and caller-supplied views in one line and restyles them together when
 * the step's status changes. The row holds the governing status: it recolours its labels at once
 * and passes the status to the badge, which repaints later and asks the row for its opacity at
 * that moment. Views that are not one of the two label types are laid out but keep their own look.
 */
#include "widgets/StepRow.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "core/Constants.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/SystemColors.h"
#include "widgets/Paper.h"
#include "widgets/PaperLabel.h"
#include "widgets/UiFonts.h"
#include "widgets/WrappingLabel.h"

StepBadge::StepBadge(int number, QWidget* parent) : QWidget(parent), number_(number) { setFixedSize(22, 22); }

// Counts and repaints even when the status is unchanged; StepRow::set filters out repeats before
// calling here.
void StepBadge::setStatus(Status status) {
    status_ = status;
    ++redraws_;
    update();
}

void StepBadge::drawNumber(QPainter& p, const QColor& color) {
    QFont font = UiFonts::system(11.5, QFont::Bold);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(rect()), Qt::AlignCenter, QString::number(number_));
}

void StepBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The badge fades with its row only as a direct child of a StepRow; under another parent it
    // paints at full opacity.
    if (auto* row = qobject_cast<StepRow*>(parentWidget())) p.setOpacity(row->alphaValue());
    const bool dark = Appearance::isDark(this);
    const QRectF oval = QRectF(rect()).adjusted(1, 1, -1, -1);
    switch (status_) {
    case Status::pending: {
        // The separator colour, made strong enough to read on a faint row.
        QColor ring = Paper::resolve(SystemColors::separator(), dark);
        ring.setAlphaF(0.3);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(oval);
        drawNumber(p, Paper::resolve(SystemColors::secondaryLabel(), dark));
        break;
    }
    case Status::active:
        p.setPen(QPen(Paper::qcolor(kHighlightInk().withAlpha(0.9)), 1.5));
        p.setBrush(Paper::qcolor(kHighlightBG()));
        p.drawEllipse(oval);
        drawNumber(p, Paper::qcolor(kHighlightInk()));
        break;
    case Status::done: {
        p.setPen(Qt::NoPen);
        p.setBrush(Paper::resolve(SystemColors::green(), dark));
        p.drawEllipse(oval);
        // The tick, given bottom-up, drawn in the widget's top-down space.
        const double h = height();
        // With the fixed height of 22 the tick runs from (6.5, 10.5) down to (9.8, 14) and up to
        // (15.8, 7.5).
        QPainterPath tick(QPointF(6.5, h - 11.5));
        tick.lineTo(9.8, h - 8);
        tick.lineTo(15.8, h - 14.5);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(tick);
        break;
    }
    }
}

StepRow::StepRow(int number, const std::vector<QWidget*>& views, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    badge_ = new StepBadge(number, this);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    for (QWidget* view : views) {
        // Adding a view to the layout makes this row its parent, so the row deletes it.
        row->addWidget(view, 0, Qt::AlignVCenter);
        if (qobject_cast<PaperLabel*>(view) || qobject_cast<WrappingLabel*>(view)) textLabels_.push_back(view);
    }
    row->addStretch(1);
    set(Status::pending);
}

// Full opacity while no status is set, which lasts only until the constructor's first set().
double StepRow::alphaValue() const {
    if (!status_) return 1;
    switch (*status_) {
    case Status::pending: return 0.45;
    case Status::active: return 1.0;
    case Status::done: return 0.85;
    }
    return 1;
}

void StepRow::set(Status status) {
    // status_ starts out empty rather than pending, so the constructor's set(pending) is not taken
    // for a repeat and does style the labels.
    if (status_ == status) return;
    status_ = status;
    // The row's alpha reaches its texts and badge; an opacity effect would
    // misplace the row when a window is rendered into an image.
    const DynamicColor& base = status == Status::done ? SystemColors::secondaryLabel() : SystemColors::label();
    // Reads status_, so it must come after the assignment above.
    const double a = alphaValue();
    // Scales each colour's own alpha instead of replacing it: a base alpha of 0.8 on a pending row
    // becomes 0.8 * 0.45 = 0.36.
    const DynamicColor ink{base.light.withAlpha(base.light.a * a), base.dark.withAlpha(base.dark.a * a)};
    badge_->setStatus(status);
    for (QWidget* label : textLabels_) {
        if (auto* l = qobject_cast<PaperLabel*>(label)) l->setColor(ink);
        else if (auto* w = qobject_cast<WrappingLabel*>(label)) w->setColor(ink);
    }
}

QString StepRow::name(std::optional<Status> status) {
    if (!status) return QStringLiteral("none");
    switch (*status) {
    case Status::pending: return QStringLiteral("pending");
    case Status::active: return QStringLiteral("active");
    case Status::done: return QStringLiteral("done");
    }
    return QStringLiteral("none");
}
