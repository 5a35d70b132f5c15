#pragma once
// A small push button that acts as a pop-up button: it shows the chosen
// item's title and, when clicked, lists every item in a pop-over (a menu
// would not show over a full-screen window, which the reading panel floats
// over). Main thread only; nothing is stored.
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <optional>
#include <vector>

#include "widgets/Popover.h"
class QScrollArea;

class ChoiceButton : public QPushButton {
    Q_OBJECT
public:
    struct Item {
        enum class Kind { option, separator };
        Kind kind = Kind::option;
        QString title;
        std::optional<QString> value;
        bool enabled = true;
        std::optional<QString> toolTip;

        static Item separator() { return Item{Kind::separator, {}, {}, true, {}}; }
        bool isSeparator() const { return kind == Kind::separator; }
        bool operator==(const Item& o) const {
            if (isSeparator() || o.isSeparator()) return isSeparator() == o.isSeparator();
            return title == o.title && value == o.value && enabled == o.enabled && toolTip == o.toolTip;
        }
    };

    explicit ChoiceButton(QWidget* parent = nullptr);
    ~ChoiceButton() override;

    // Told when the user picks an item other than the selected one.
    std::function<void(int)> onChange;
    // A fixed accessible name (the control's purpose) in place of its title.
    void setAccessibilityLabel(const QString& label);

    const std::vector<Item>& items() const { return items_; }
    int indexOfSelectedItem() const { return selected_; }

    void removeAllItems();
    void addItem(const QString& title, const std::optional<QString>& value = std::nullopt, bool enabled = true,
                 const std::optional<QString>& toolTip = std::nullopt);
    void addSeparator();
    void selectItem(int index);
    bool selectItem(const std::optional<QString>& value);

    std::optional<QString> titleOfSelectedItem() const;
    std::optional<QString> selectedValue() const;
    bool isOpen() const;
    // Shows the list, or closes it when shown.
    void open();
    // As if the item at `index` was clicked in the open list.
    void pick(int index);

    // The open list's scroll area when it scrolls (checks read its position).
    QScrollArea* listScrollArea() const;
    Popover* popover() const { return popover_; }

    // Sized for the longest title rather than the selected one, so picking
    // another item never elides its title.
    void setFitsEveryTitle(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString accessibilityLabel_;
    void refreshTitle();
    void picked(int index);

    std::vector<Item> items_;
    int selected_ = -1;
    bool fitsEveryTitle_ = false;
    QPointer<Popover> popover_;
};
