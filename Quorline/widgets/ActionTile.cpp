#include "widgets/ActionTile.h"

#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "widgets/Paper.h"
#include "widgets/PaperLabel.h"
#include "widgets/SymbolView.h"
#include "widgets/UiFonts.h"
#include "widgets/YieldingLabel.h"

ActionTile::ActionTile(const QString& symbol, const QString& title, const QString& key,
                       const std::optional<QString>& note, QWidget* parent)
    : PaperView(parent) {
    setFill(Paper::tile());
    setEdge(Paper::tileEdge());
    setRadius(8);

    icon_ = new SymbolView(this);
    icon_->setSymbol(symbol, 15);
    icon_->setColor(Paper::head());
    icon_->setAccessibleName(title);

    title_ = new PaperLabel(title, this);
    title_->setFont(UiFonts::system(12.5, QFont::DemiBold));
    title_->setColor(Paper::head());

    QWidget* third = nullptr;
    if (note) {
        note_ = new PaperLabel(*note, this);
        note_->setFont(UiFonts::system(10.5));
        note_->setColor(Paper::body());
        third = note_;
    } else {
        keyCap_ = new PaperView(this);
        keyCap_->setFill(Paper::keyFill());
        keyCap_->setRadius(4);
        key_ = new YieldingLabel(key, keyCap_);
        key_->setFont(UiFonts::monospaced(10.5, QFont::Medium));
        key_->setColor(Paper::keyInk());
        auto* capLayout = new QHBoxLayout(keyCap_);
        capLayout->setContentsMargins(6, 2, 6, 2);
        capLayout->addWidget(key_);
        third = keyCap_;
    }
    // No wider than its text and left-aligned by that cap, not by an
    // alignment: an aligned item keeps its one-line height, and a key that
    // wraps in a narrow tile would be cut.
    third->setSizePolicy(QSizePolicy::Maximum, third->sizePolicy().verticalPolicy());

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(3);
    stack->addWidget(icon_, 0, Qt::AlignLeft);
    stack->addWidget(title_);
    stack->addSpacing(7 - 3);
    stack->addWidget(third);
    // A taller neighbour tile leaves room below, not around the key.
    stack->addStretch(1);

    if (note) {
        alpha_ = 0.5;
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(alpha_);
        setGraphicsEffect(effect);
    }
}
