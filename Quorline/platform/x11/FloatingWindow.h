#pragma once
// The traits every floating panel shares: a frameless tool window that stays
// above other windows, comes up without taking the focus from the
// application in front, and can be kept on every desktop (workspace).
// Main thread only.
#include <QRectF>

class QWidget;

namespace FloatingWindow {

// Gives a top-level widget the floating traits. Call before it is first shown.
void apply(QWidget* window);
// Shows it without activating it (applying the traits when not done yet) and,
// when asked, keeps it on every desktop. A window flagged to take no focus
// is shown as one the window manager never gives the focus to.
void show(QWidget* window, bool onEveryDesktop = false);
// Marks a window to be kept on every desktop whenever it is shown.
void keepOnEveryDesktop(QWidget* window);
bool keptOnEveryDesktop(const QWidget* window);
// Keeps a shown window on every desktop, or back on the current one only.
// False when there is no window manager to ask (no X display, offscreen).
bool setOnEveryDesktop(QWidget* window, bool onEveryDesktop);
// Whether the window manager reports the window on every desktop.
bool isOnEveryDesktop(const QWidget* window);
// Gives the window an entry in taskbars (the application's "Dock icon") or
// keeps it out of them and out of pagers; kept for every later showing.
void setInTaskbar(QWidget* window, bool inTaskbar);
// Keeps the window above other windows (the floating default) or lets it be
// a normal window among them; kept for every later showing.
void setAbove(QWidget* window, bool above);
// Lets every click and pointer motion through the window to what lies below;
// kept for every later showing.
void setInputTransparent(QWidget* window);

// Geometry whose origin is the bottom-left corner of the primary screen with
// y growing upwards, converted to and from Qt's top-left origin with y
// growing downwards. Stored frames keep the bottom-left form.
QRectF fromBottomLeft(const QRectF& frame, double primaryScreenHeight);
QRectF toBottomLeft(const QRectF& frame, double primaryScreenHeight);
// The same against the primary screen's height (0 without a screen).
QRectF fromBottomLeft(const QRectF& frame);
QRectF toBottomLeft(const QRectF& frame);

}  // namespace FloatingWindow
