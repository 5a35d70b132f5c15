#pragma once
// The keys the reader takes when it shows, and hands back: the window that
// had them is given them again when the reading ends, is stopped or the
// reader is put away, unless the user went elsewhere since. A finished
// reader left up without the keys still goes away with Esc: the user's Esc
// is heard (never taken) while it is up. Main thread.
#include <functional>
#include <memory>
#include <optional>

class EventTap;
class QWidget;

class PanelFocus {
public:
    explicit PanelFocus(QWidget* panel);
    ~PanelFocus();
    PanelFocus(const PanelFocus&) = delete;
    PanelFocus& operator=(const PanelFocus&) = delete;

    // Whether the panel has the keys, as the X server has it (the toolkit
    // learns of a focus change a moment later).
    bool panelHasKeys() const;
    // The panel is about to take the keys: remembers the window that has them.
    void taking();
    // Gives the keys back to that window, when the panel had them
    // (`panelHadKeys`, read before the panel was hidden). Once only; true
    // when they went back.
    bool handBack(bool panelHadKeys);
    // Calls `onEscape` for each Esc the user presses anywhere, until stopped.
    void watchEscape(std::function<void()> onEscape);
    void stopWatching();

private:
    QWidget* panel_;
    std::optional<unsigned long> before_;
    std::shared_ptr<EventTap> escapeTap_;
    // Queued Esc presses hold this weakly: a watch stopped since calls nothing.
    std::shared_ptr<std::function<void()>> onEscape_;
};
