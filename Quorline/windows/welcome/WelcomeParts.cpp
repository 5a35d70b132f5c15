// The building blocks the onboarding pages share: keycaps, step texts around
// a keycap, permission and shortcut cards, link-style buttons.
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Constants.h"
#include "core/L10n.h"
#include "platform/desktop/SystemColors.h"
#include "widgets/BrandButton.h"
#include "widgets/Paper.h"
#include "widgets/PaperLabel.h"
#include "widgets/PaperView.h"
#include "widgets/SymbolView.h"
#include "widgets/UiFonts.h"
#include "widgets/WrappingLabel.h"
#include "windows/welcome/WelcomeWindow.h"

namespace {

PaperLabel* stepLabel(const QString& text, QWidget* parent) {
    auto* label = new PaperLabel(text, parent);
    label->setFont(UiFonts::system(13));
    return label;
}

// A button drawn as a link: no bezel, the link colour.
class LinkButton : public QPushButton {
public:
    // The Fixed policy makes layouts give the button exactly what sizeHint() asks, so the
    // clickable area stays as small as the words.
    LinkButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFont(UiFonts::system(12));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Measured from the text alone, since no bezel is painted: a title 60 pixels wide asks for 64,
    // the font's height likewise gets 4 more.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 4, fontMetrics().height() + 4};
    }

protected:
    // The base class is not called, which is what leaves the bezel out; hover, pressed and focus
    // looks are not drawn either. The colour is looked up at each paint instead of being stored.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(Paper::resolve(SystemColors::link(), this));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

}  // namespace

// The layout hangs the view on phaseBox_. What is added here lasts until the next rebuildPage(),
// which empties the layout and deletes its widgets, apart from the language editor's own views.
void WelcomeWindow::add(QWidget* view) { phaseLayout_->addWidget(view); }

void WelcomeWindow::addSpacing(int points) { phaseLayout_->addSpacing(points); }

// The button is made but not placed: the caller adds it to a layout. The window is the
// connection's context, so the action is dropped with the window as well as with the button.
QWidget* WelcomeWindow::linkButton(const QString& title, std::function<void()> action) {
    auto* button = new LinkButton(title, phaseBox_);
    connect(button, &QPushButton::clicked, this, std::move(action));
    return button;
}

// Returns the label along with the cap, so the key's text can be changed later without building a
// new cap.
WelcomeWindow::Keycap WelcomeWindow::keycap(const QString& text) {
    auto* cap = new PaperView(phaseBox_);
    cap->setFill(SystemColors::controlBackground());
    cap->setEdge(SystemColors::separator());
    cap->setRadius(6);
    auto* layout = new QHBoxLayout(cap);
    layout->setContentsMargins(10, 4, 10, 5);
    auto* label = new QLabel(text, cap);
    label->setFont(UiFonts::monospaced(14, QFont::DemiBold));
    layout->addWidget(label);
    cap->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With no blur, an offset of 1.5 down leaves a hard lip under the cap rather than a soft
    // shadow. The cap takes ownership of the effect.
    auto* shadow = new QGraphicsDropShadowEffect(cap);
    shadow->setColor(QColor(0, 0, 0, 56));
    shadow->setOffset(0, 1.5);
    shadow->setBlurRadius(0);
    cap->setGraphicsEffect(shadow);
    return {cap, label};
}

// Splits the text at the placeholder and puts the given widget there. "Press %@ to listen" gives a
// label "Press", the widget, and a label "to listen"; "%@ now" gives no label in front. Without a
// placeholder the whole text comes first and the widget last. The list is in display order and the
// caller lays it out.
std::vector<QWidget*> WelcomeWindow::stepViews(const QString& text, QWidget* around) {
    std::vector<QWidget*> views;
    const qsizetype at = text.indexOf(QStringLiteral("%@"));
    const QString before = (at < 0 ? text : text.left(at)).trimmed();
    // Skips the placeholder's two characters. The first one is replaced; a second would stay in
    // the text as it is.
    const QString after = at < 0 ? QString() : text.mid(at + 2).trimmed();
    if (!before.isEmpty()) views.push_back(stepLabel(before, phaseBox_));
    views.push_back(around);
    if (!after.isEmpty()) views.push_back(stepLabel(after, phaseBox_));
    return views;
}

// Returns the card and an empty area at its right end. setTrailing() fills that area and swaps its
// content later, so the card itself need not be rebuilt when a permission changes.
std::pair<QWidget*, QWidget*> WelcomeWindow::permissionCard(const QString& symbol, const QString& title,
                                                            const QString& why, HomeView::Permission) {
    auto* card = new PaperView(phaseBox_);
    card->setFill(SystemColors::quaternaryFill());
    card->setRadius(10);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 13, 14, 13);
    row->setSpacing(12);
    auto* well = new PaperView(card);
    well->setFill(DynamicColor{kHighlightSentenceBG().withAlpha(0.35), kHighlightSentenceBG().withAlpha(0.35)});
    well->setRadius(8);
    well->setFixedSize(34, 34);
    auto* glyph = new SymbolView(well);
    glyph->setSymbol(symbol, 16, Symbols::Weight::medium);
    glyph->setColor(SystemColors::label());
    // The glyph is a picture, so a screen reader is given the card's title for it.
    glyph->setAccessibleName(title);
    auto* wellLayout = new QHBoxLayout(well);
    wellLayout->setContentsMargins(0, 0, 0, 0);
    wellLayout->addWidget(glyph, 0, Qt::AlignCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* heading = new QLabel(title, card);
    heading->setFont(UiFonts::system(13, QFont::DemiBold));
    auto* explanation = new WrappingLabel(why, card);
    explanation->setFont(UiFonts::system(12));
    explanation->setColor(SystemColors::secondaryLabel());
    text->addWidget(heading);
    text->addWidget(explanation);
    // Fixed in size, this area is as wide as the tick or button put in it, while the text column,
    // with stretch 1, takes the rest of the row.
    auto* trailing = new QWidget(card);
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailing->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(well, 0, Qt::AlignVCenter);
    row->addLayout(text, 1);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    return {card, trailing};
}

// Can be called again with the same values: the area is touched when what it shows no longer fits
// the state. A null area, as after rebuildPage(), is ignored.
void WelcomeWindow::setTrailing(QWidget* area, bool granted, HomeView::Permission permission) {
    if (!area) return;
    // Direct children, because a tick or button may hold widgets of its own. The area holds one
    // widget at a time, so the first tells what is shown.
    const auto children = area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    const bool showsTick = !children.isEmpty() && qobject_cast<SymbolView*>(children.front());
    const bool showsButton = !children.isEmpty() && qobject_cast<QAbstractButton*>(children.front());
    // Keeping a matching button means repeated updates do not replace it under the pointer or take
    // its focus.
    if ((granted && showsTick) || (!granted && showsButton)) return;
    for (QWidget* child : children) {
        child->hide();
        // Unparented now, so the next call does not find the old widget and the layout lets go of
        // it. Deletion waits for the event loop, because this can run inside that very button's
        // click.
        child->setParent(nullptr);
        child->deleteLater();
    }
    QWidget* shown = nullptr;
    if (granted) {
        auto* tick = new SymbolView(area);
        tick->setSymbol(QStringLiteral("checkmark.circle.fill"), 17);
        tick->setColor(SystemColors::green());
        tick->setAccessibleName(L("On"));
        shown = tick;
    } else {
        // Neither is a permission here: accessibility is a switch of the
        // desktop, and a microphone is looked for again.
        const bool ax = permission == HomeView::Permission::accessibility;
        auto* button = new BrandButton(ax ? L("Turn On…") : L("Look Again"), false, area);
        button->setCornerRadius(8);
        button->setBorderWidth(1.5);
        connect(button, &QPushButton::clicked, this, [this, ax] { ax ? grantAX() : grantMic(); });
        shown = button;
    }
    area->layout()->addWidget(shown);
    // A child added to a visible parent starts hidden; showing it here avoids waiting for the
    // layout's posted event.
    shown->show();
}

QWidget* WelcomeWindow::shortcutCard(const QString& key, const QString& verb, const QString& detail) {
    auto* card = new PaperView(phaseBox_);
    card->setFill(SystemColors::quaternaryFill());
    card->setRadius(10);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    auto* heading = new QLabel(verb, card);
    heading->setFont(UiFonts::system(13, QFont::DemiBold));
    column->addWidget(heading);
    column->addSpacing(4);
    auto* capRow = new QHBoxLayout;
    const Keycap cap = keycap(key);
    // keycap() hangs its view on phaseBox_; from here it belongs to the card and is deleted with
    // it.
    cap.view->setParent(card);
    capRow->addWidget(cap.view);
    capRow->addStretch(1);
    column->addLayout(capRow);
    column->addSpacing(4);
    auto* note = new WrappingLabel(detail, card);
    note->setFont(UiFonts::system(12));
    note->setColor(SystemColors::secondaryLabel());
    column->addWidget(note);
    // Takes up spare height at the bottom, so the contents stay at the top when the card is made
    // taller than it needs.
    column->addStretch(1);
    return card;
}
