#pragma once
// The recording pop-over's content: records the next key press, judges it
// (ShortcutVerdict), shows it as keycaps with a status line, and saves it or
// lets the user decide ("Use anyway", "Pick another"). While it records
// (start() to stop(), or until it goes away) ShortcutCapture hands it the
// keys the read shortcut's grab would take, and the voice key starts no
// dictation.
//
// Main thread only. The key events come from an application-wide event
// filter installed by start() (the window system's keys while the pop-over
// holds the keyboard) and from ShortcutCapture::deliver.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/KeyCombo.h"
#include "windows/shortcuts/RecorderEvent.h"

class QLabel;
class QPushButton;
class QHBoxLayout;

// `combination`: the read shortcut (modifiers and a key); `singleKey`: the
// voice key (one key that is held).
enum class ShortcutMode { combination, singleKey };

class ShortcutPopover : public QWidget {
    Q_OBJECT
public:
    using Mode = ShortcutMode;
    struct Status {
        enum class Kind { warn, refused, prompt, saved };
        Kind kind = Kind::prompt;
        QString text;  // the warning or the reason
        bool operator==(const Status&) const = default;
    };
    using Caps = std::vector<std::optional<QString>>;  // none: an empty, dashed key

    ShortcutPopover(Mode mode, std::optional<KeyCombo> conflict, QWidget* parent = nullptr);
    // Ends its recording when it goes away without stop().
    ~ShortcutPopover() override;

    const Mode mode;
    // The other shortcut, which this one must not take.
    const std::optional<KeyCombo> conflict;
    std::function<void(const KeyCombo&)> onSave;
    // Closes the pop-over that shows it.
    std::function<void()> close;
    double closeDelay = 1.0;  // seconds "Saved" stays before `close`

    const Status& status() const { return status_; }
    const Caps& caps() const { return caps_; }
    const std::optional<KeyCombo>& pending() const { return pending_; }
    const std::optional<KeyCombo>& saved() const { return saved_; }

    // Registers with ShortcutCapture and starts hearing keys.
    void start();
    // Stops hearing keys and releases ShortcutCapture. Safe to repeat.
    void stop();
    bool isStarted() const { return started_; }
    // One event; true when it was consumed.
    bool handle(const RecorderEvent& event);

    void useAnywayClicked();
    void pickAnotherClicked();
    void resetClicked();

    QString statusText() const;
    void render();

    QWidget* capsRow() const { return capsRow_; }
    QLabel* statusLine() const { return statusLine_; }
    QWidget* choices() const { return choices_; }
    QPushButton* useAnyway() const { return useAnyway_; }
    QPushButton* pickAnother() const { return pickAnother_; }
    QPushButton* resetButton() const { return resetButton_; }

    static Caps capsOf(const QStringList& texts);

protected:
    void showEvent(QShowEvent* event) override;

private:
    class Monitor;
    void applyAppearance(bool dark);
    class Link;
    void combinationRule(const KeyEvent& key);
    void voiceKeyRule(const KeyEvent& key);
    void voiceCandidate(const KeyCombo& candidate);
    void refuse(Caps caps, const QString& why);
    void save(const KeyCombo& combo);

    Status status_;
    Caps caps_{std::nullopt};
    std::optional<KeyCombo> pending_;
    std::optional<KeyCombo> saved_;
    bool started_ = false;
    bool handlingKey_ = false;  // inside handle(): a key is down

    QWidget* capsRow_;
    QHBoxLayout* capsLayout_;
    QLabel* statusLine_;
    QWidget* choices_;
    QPushButton* useAnyway_;
    QPushButton* pickAnother_;
    QPushButton* resetButton_;
    QWidget* esc_ = nullptr;
    QWidget* separator_ = nullptr;
    Monitor* monitor_ = nullptr;
    std::shared_ptr<Link> link_;
};
