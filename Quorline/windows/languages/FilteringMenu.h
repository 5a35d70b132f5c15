#pragma once
// A menu of many items that typing narrows: the typed text shows in a line at
// the top and only items whose title holds it stay, with the headings of
// groups that still have one. Backspace takes a letter back; Escape clears
// the text before it closes the menu. Main thread only.
#include <QMenu>
#include <optional>

class QLabel;

class FilteringMenu : public QMenu {
    Q_OBJECT
public:
    explicit FilteringMenu(QWidget* parent = nullptr);

    // A heading over the items added after it, until the next heading.
    QAction* addHeading(const QString& title);
    const QString& filter() const { return filter_; }
    void setFilter(const QString& text);
    // Whether an item's title holds the text (case, width and accents aside,
    // kana voicing kept).
    static bool matches(const QString& title, const QString& text);
    // An item's text for a title that may hold "&" (shown, never a
    // mnemonic), and the title an item's text shows.
    static QString menuTitle(const QString& title);
    static QString shownTitle(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refilter();
    void keepAtButton();
    void inkLine();

    // Where the menu opened by its button: the edge it keeps while it narrows.
    struct Anchor {
        int x;
        bool above;
        int edge;  // the bottom when above the button, else the top
    };
    std::optional<Anchor> anchor_;

    QString filter_;
    QLabel* line_;
    QAction* lineAction_;
    QAction* noMatch_;
};
