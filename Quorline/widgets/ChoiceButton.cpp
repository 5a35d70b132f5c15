/*
 * Keeps a list of items and the index of the chosen one, and shows that item's title as the button
 * text. A click builds a fresh ChoiceList from the current items and puts it in a Popover; a pick
 * there comes back through onPick to picked(), which closes the pop-over, moves the selection and
 * then tells onChange. Selecting from code takes a shorter path that never calls onChange. Indices
 * count separators too, here and in the list, so they can be passed between the two unchanged.
 */
#include "widgets/ChoiceButton.h"

#include "widgets/ChoiceList.h"
#include "widgets/PopUpLook.h"
#include "widgets/Popover.h"

ChoiceButton::ChoiceButton(QWidget* parent) : QPushButton(parent) {
    PopUpLook::setUp(this);
    connect(this, &QPushButton::clicked, this, [this] { open(); });
}

ChoiceButton::~ChoiceButton() { Popover::discard(popover_); }

void ChoiceButton::removeAllItems() {
    items_.clear();
    selected_ = -1;
    refreshTitle();
}

void ChoiceButton::addItem(const QString& title, const std::optional<QString>& value, bool enabled,
                           const std::optional<QString>& toolTip) {
    items_.push_back(Item{Item::Kind::option, title, value, enabled, toolTip});
    // The first option added becomes the selection, even a disabled one. After a leading separator
    // its index is 1, not 0.
    if (selected_ < 0) {
        selected_ = int(items_.size()) - 1;
        refreshTitle();
    }
}

void ChoiceButton::addSeparator() { items_.push_back(Item::separator()); }

void ChoiceButton::selectItem(int index) {
    if (index < 0 || index >= int(items_.size()) || items_[index].isSeparator()) return;
    selected_ = index;
    refreshTitle();
}

bool ChoiceButton::selectItem(const std::optional<QString>& value) {
    for (size_t i = 0; i < items_.size(); ++i) {
        // Separators are skipped because their value is empty as well and would match a search for
        // no value. The first match wins; without one the selection stays as it was.
        if (items_[i].isSeparator() || items_[i].value != value) continue;
        selected_ = int(i);
        refreshTitle();
        return true;
    }
    return false;
}

std::optional<QString> ChoiceButton::titleOfSelectedItem() const {
    if (selected_ < 0 || selected_ >= int(items_.size())) return std::nullopt;
    return items_[selected_].title;
}

std::optional<QString> ChoiceButton::selectedValue() const {
    if (selected_ < 0 || selected_ >= int(items_.size())) return std::nullopt;
    return items_[selected_].value;
}

void ChoiceButton::setAccessibilityLabel(const QString& label) {
    accessibilityLabel_ = label;
    refreshTitle();
}

void ChoiceButton::refreshTitle() {
    const QString title = titleOfSelectedItem().value_or(QString());
    setText(title);
    setAccessibleName(accessibilityLabel_.isEmpty() ? title : accessibilityLabel_);
    updateGeometry();
    update();
}

bool ChoiceButton::isOpen() const { return popover_ && popover_->isShown(); }

void ChoiceButton::open() {
    if (isOpen()) {
        popover_->close();
        return;
    }
    auto* list = new ChoiceList(items_, selected_);
    // The callbacks hold a guarded pointer, so one that runs after the button is gone does
    // nothing.
    QPointer<ChoiceButton> self(this);
    list->onPick = [self](int n) {
        if (self) self->picked(n);
    };
    if (popover_) popover_->deleteLater();
    popover_ = new Popover(list, this);
    popover_->onClose = [self] {
        if (!self || !self->popover_) return;
        // Deletion is deferred because this runs from the pop-over's own callback; clearing the
        // pointer makes the next click build a new list.
        self->popover_->deleteLater();
        self->popover_ = nullptr;
    };
    popover_->showRelativeTo(this);
}

void ChoiceButton::picked(int n) {
    if (popover_) popover_->close();
    // Picking the current item only closes the list.
    if (n == selected_) return;
    if (n >= 0 && n < int(items_.size()) && !items_[n].isSeparator()) {
        // The selection moves before onChange runs, so a handler that asks for selectedValue()
        // gets the new one.
        selected_ = n;
        refreshTitle();
    }
    if (onChange) onChange(n);
}

void ChoiceButton::pick(int index) {
    if (!isOpen()) return;
    picked(index);
}

QScrollArea* ChoiceButton::listScrollArea() const {
    if (!popover_) return nullptr;
    auto* list = qobject_cast<ChoiceList*>(popover_->content());
    return list ? list->scrollArea() : nullptr;
}

void ChoiceButton::setFitsEveryTitle(bool on) {
    fitsEveryTitle_ = on;
    updateGeometry();
}

QSize ChoiceButton::sizeHint() const {
    QSize size = PopUpLook::sizeHint(this);
    if (fitsEveryTitle_)
        for (const Item& item : items_)
            if (!item.isSeparator()) size = size.expandedTo(PopUpLook::sizeHint(this, item.title));
    return size;
}

void ChoiceButton::paintEvent(QPaintEvent*) { PopUpLook::paint(this); }
