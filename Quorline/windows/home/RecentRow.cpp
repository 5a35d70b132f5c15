/*
 * Shows one history item as a clickable line: a preview, its age and a glyph for what a click
 * does. A click runs the action given by the owner and, for a dictation, turns the glyph into a
 * checkmark for a moment. Hovering swaps the text colours and paints a plate behind them.
 */
#include "windows/home/RecentRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include "core/L10n.h"
#include "widgets/Paper.h"
#include "widgets/PaperLabel.h"
#include "widgets/SymbolView.h"
#include "widgets/UiFonts.h"
#include "windows/home/HomeView.h"

namespace {
QString glyphName(HistoryKind kind) {
    return kind == HistoryKind::dictations ? QStringLiteral("doc.on.doc") : QStringLiteral("play.fill");
}
}  // namespace

RecentRow::RecentRow(const HistoryItem& item, HistoryKind kind, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), run_(std::move(action)), kind_(kind) {
    preview_ = new PaperLabel(item.preview(), this);
    preview_->setFont(UiFonts::system(11.5));
    // The preview alone gives up width; the age beside it keeps its full size.
    preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Worked out once: the age does not advance until the list is rebuilt with new rows.
    ago_ = new PaperLabel(HomeView::relative(item.date), this);
    ago_->setFont(UiFonts::monospaced(10));
    ago_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    glyph_ = new SymbolView(this);
    glyph_->setSymbol(glyphName(kind), 10);
    glyph_->setFixedWidth(13);
    // Clicks on the labels and the glyph reach the row.
    for (QWidget* w : std::initializer_list<QWidget*>{preview_, ago_, glyph_})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(7);
    row->addWidget(preview_, 1, Qt::AlignVCenter);
    row->addWidget(ago_, 0, Qt::AlignVCenter);
    row->addWidget(glyph_, 0, Qt::AlignVCenter);
    setFixedHeight(24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName((kind == HistoryKind::dictations ? L("Copy") : L("Read again")) + QStringLiteral(": ") +
                      item.text);
    setToolTip(item.text);
    connect(this, &QAbstractButton::clicked, this, &RecentRow::activate);
    // Gives the labels and the glyph their first colours, which nothing above has set.
    setHover(false);
}

QSize RecentRow::sizeHint() const { return {layout()->sizeHint().width(), 24}; }
QSize RecentRow::minimumSizeHint() const { return {layout()->minimumSize().width(), 24}; }

// Text colours and plate change together, as the ink colour is meant to sit on the plate that
// paintEvent() draws.
void RecentRow::setHover(bool on) {
    hover_ = on;
    preview_->setColor(on ? Paper::ink() : Paper::head());
    ago_->setColor(on ? Paper::ink() : Paper::dim());
    glyph_->setColor(on ? Paper::ink() : Paper::body());
    update();
}

void RecentRow::enterEvent(QEnterEvent*) { setHover(true); }
void RecentRow::leaveEvent(QEvent*) { setHover(false); }

void RecentRow::paintEvent(QPaintEvent*) {
    if (!hover_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 5, 5);
    p.fillPath(plate, Paper::resolve(Paper::acid(), this));
}

// The action runs first and may lead the owner to rebuild the list. HomeView removes rows with a
// deferred delete, so the members used after it are still there.
void RecentRow::activate() {
    if (run_) run_();
    // A reading has no copied state to show.
    if (kind_ != HistoryKind::dictations) return;
    glyph_->setSymbol(QStringLiteral("checkmark"), 10);
    glyph_->setAccessibleName(L("Copied"));
    QPointer<RecentRow> self(this);
    // With the row as its context, the timer is dropped if the row is destroyed within the 1.2
    // seconds.
    QTimer::singleShot(1200, this, [self] {
        if (!self) return;
        self->glyph_->setSymbol(glyphName(HistoryKind::dictations), 10);
        self->glyph_->setAccessibleName(QString());
    });
}
