#pragma once
// A transient pop-over: a popup window that holds one content widget, opens
// beside an anchor widget and closes when the user clicks outside it. Its
// list or picker stays usable over a full-screen window, where a menu of a
// pop-up button would not show.
#include <QFrame>
#include <functional>

class Popover : public QFrame {
    Q_OBJECT
public:
    // Takes ownership of `content`.
    explicit Popover(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // Shows it below the anchor, or above when the screen has no room below.
    void showRelativeTo(QWidget* anchor);
    bool isShown() const { return isVisible(); }
    // Closes and deletes it without telling `onClose` (its owner is going).
    static void discard(Popover* popover);

    // Called once the pop-over has closed, by any means.
    std::function<void()> onClose;

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
};
