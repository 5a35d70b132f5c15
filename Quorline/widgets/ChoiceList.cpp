/*
 * Builds one column of lines and rules for the given items, measures it, and then either shows it
 * as it is or puts it in a scroll area of fixed height. All of this happens in the constructor:
 * the items are copied and the mark is set once, so a changed choice needs a new list. A click on
 * a line goes through rowClicked() to onPick with the item's index; the list neither moves the
 * mark nor closes itself.
 */
#include "widgets/ChoiceList.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/desktop/Appearance.h"
#include "widgets/DarkControls.h"
#include "widgets/Symbols.h"
#include "widgets/UiFonts.h"

namespace {

constexpr int kInset = 5;
constexpr double kMark = 12;  // the check mark's box; every title starts after it

// One option's row, drawn by hand: the hover ground, the check mark, then the title, cut short if
// it doesn't fit.
class ChoiceLine : public QAbstractButton {
public:
    ChoiceLine(const QString& title, bool marked, QWidget* parent) : QAbstractButton(parent), marked_(marked) {
        setText(title);
        setFont(UiFonts::system(13));
        setFixedHeight(ChoiceList::kLineHeight);
        // Repaints the row when the pointer enters or leaves, which the underMouse() test in
        // paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
    }
    bool marked() const { return marked_; }
    QSize sizeHint() const override {
        // The title starts at 23 and the hint leaves 10 after it, while painting keeps back only
        // 4. A 100-wide title asks for 133 and gets 106, so it isn't elided at the hinted width.
        return QSize(int(6 + kMark + 5 + fontMetrics().horizontalAdvance(text()) + 10), ChoiceList::kLineHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const bool dark = Appearance::isDark(this);
        QColor ink = dark ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 220);
        if (isEnabled() && underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(palette().color(QPalette::Highlight));
            p.drawRoundedRect(QRectF(rect()), 4, 4);
            ink = palette().color(QPalette::HighlightedText);
        }
        // Comes after the hover choice and replaces the ink's alpha; a disabled row never gets the
        // hover ground.
        if (!isEnabled()) ink.setAlphaF(0.35);
        if (marked_)
            Symbols::draw(p, QStringLiteral("checkmark"), QRectF(6, (height() - kMark) / 2, kMark, kMark),
                          Symbols::Weight::semibold, ink);
        p.setPen(ink);
        p.setFont(font());
        const QRect textRect(int(6 + kMark + 5), 0, width() - int(6 + kMark + 5) - 4, height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    }

private:
    bool marked_;
};

}  // namespace

ChoiceList::ChoiceList(const std::vector<ChoiceButton::Item>& items, int selected, QWidget* parent)
    : QWidget(parent), items_(items), selected_(selected) {
    setObjectName(QStringLiteral("choiceList"));
    auto* stackHost = new QWidget;
    auto* stack = new QVBoxLayout(stackHost);
    stack->setContentsMargins(kInset, kInset, kInset, kInset);
    stack->setSpacing(0);
    stack->setSizeConstraint(QLayout::SetMinimumSize);
    // Runs parallel to the items: a separator keeps its null entry, so line(i) always belongs to
    // item i.
    lines_.assign(items_.size(), nullptr);
    for (size_t i = 0; i < items_.size(); ++i) {
        const ChoiceButton::Item& item = items_[i];
        if (item.isSeparator()) {
            auto* rule = new QFrame(stackHost);
            rule->setFrameShape(QFrame::HLine);
            rule->setFrameShadow(QFrame::Plain);
            rule->setFixedHeight(1);
            rule->setStyleSheet(QStringLiteral("color: rgba(128,128,128,110);"));
            stack->addSpacing(4);
            stack->addWidget(rule);
            stack->addSpacing(4);
            continue;
        }
        auto* line = new ChoiceLine(item.title, int(i) == selected_, stackHost);
        line->setObjectName(QStringLiteral("choice-%1").arg(i));
        line->setAccessibleName(item.title);
        line->setEnabled(item.enabled);
        if (item.toolTip) line->setToolTip(*item.toolTip);
        const int index = int(i);
        connect(line, &QAbstractButton::clicked, this, [this, index] { rowClicked(index); });
        stack->addWidget(line);
        lines_[i] = line;
    }
    stackHost->adjustSize();
    const QSize fitting = stack->sizeHint();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // 14 options need 14 * 22 + 10 = 318 and fit; a 15th makes 340 and scrolls. A separator adds
    // 9.
    if (fitting.height() <= kMaxHeight) {
        outer->addWidget(stackHost);
        setFixedSize(fitting);
        return;
    }
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("choiceScroll"));
    // Set before the bar's size hint is read below, so the width is measured in the style it's
    // drawn with.
    DarkControls::applyToScrollBars(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->viewport()->setAutoFillBackground(false);
    // Makes the rows exactly as wide as the viewport. With a fitting width of 200 and a bar of 14,
    // the list is 216 wide and the rows 202.
    stackHost->setFixedSize(fitting.width() + 16 - scroll_->verticalScrollBar()->sizeHint().width(), fitting.height());
    // setWidget() turns the host's background filling on, so turning it off has to come
    // afterwards.
    scroll_->setWidget(stackHost);
    // The scroll area would fill its rows with the window colour: the
    // pop-over's own ground shows through instead, as for a short list.
    stackHost->setAutoFillBackground(false);
    outer->addWidget(scroll_);
    setFixedSize(fitting.width() + 16, kMaxHeight);
    // The scroll area grows by nature, and a window holding something that
    // grows opens at least 200 wide: the list would sit in its left part.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (selected_ >= 0 && selected_ < int(lines_.size()) && lines_[selected_]) {
        // Nothing has been shown yet; without this the chosen line's y() would not be its final
        // position.
        stackHost->layout()->activate();
        const QWidget* chosen = lines_[selected_];
        const int middle = chosen->y() + chosen->height() / 2;
        scroll_->verticalScrollBar()->setRange(0, fitting.height() - kMaxHeight);
        scroll_->verticalScrollBar()->setValue(std::max(0, middle - kMaxHeight / 2));
    }
}

QWidget* ChoiceList::line(int index) const {
    if (index < 0 || index >= int(lines_.size())) return nullptr;
    return lines_[index];
}

void ChoiceList::rowClicked(int index) {
    if (onPick) onPick(index);
}
