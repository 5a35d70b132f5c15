#pragma once
// A menu of many items that typing narrows: the typed text shows in a line at
// the top and only items whose title holds it stay, with the headings of
// groups that still have one. Backspace takes a letter back; Escape clears
// the text before it closes the menu. Main thread only.
#include <QMenu>

class QLabel;

class FilteringMenu : public QMenu {
    Q_OBJECT
public:
    explicit FilteringMenu(QWidget* parent = nullptr);

    // A heading over the items added after it, until the next heading.
    QAction* addHeading(const QString& title);
    const QString& filter() const { return filter_; }
    void setFilter(const QString& text);
    // Whether an item's title holds the text (case and accents aside).
    static bool matches(const QString& title, const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refilter();

    QString filter_;
    QLabel* line_;
    QAction* lineAction_;
    QAction* noMatch_;
};
