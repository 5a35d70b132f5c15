#pragma once
// Guides the user to the permission the application needs to hear the voice
// key, read the selection and type dictated text. This desktop has no
// privacy list to add the application to: the card explains how to turn on
// the desktop's assistive technologies (the accessibility bus), on the
// screen the user is working on, and goes away once trust arrives. Main
// thread only.
#include <QPointer>
#include <functional>
#include <memory>

class QTimer;
class QWidget;

class AccessibilityHelper {
public:
    static AccessibilityHelper& shared();

    // Switches on the desktop's assistive technologies (the Linux stand-in
    // for a privacy pane) and, unless already trusted and not forced, shows
    // the card and starts its watch.
    void show(bool force);
    // Stops the watch and takes the card off screen (it is kept for reuse).
    void dismiss();
    // The card, or none before the first `show`.
    QWidget* window() const { return panel_; }
    bool isWatching() const;

    // Seams with the production defaults: the trust check and the watch's
    // interval in milliseconds (500).
    std::function<bool()> trusted;
    int watchInterval = 500;

private:
    AccessibilityHelper();
    void makePanel();
    void place();
    void tick(bool force);

    QPointer<QWidget> panel_;
    QTimer* watch_ = nullptr;
    std::unique_ptr<QObject> owner_;
};
