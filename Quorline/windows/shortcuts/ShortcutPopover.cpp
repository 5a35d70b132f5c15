/*
 * Records a voice key or a reading shortcut and shows the outcome as keycaps with a status line.
 * After start(), key events come in through an application event filter and through a link given
 * to ShortcutCapture, and both end in handle(). Its rules either refuse the key, save it or, for a
 * combination, hold it until the user confirms. Each outcome is written to caps_, status_,
 * pending_ and saved_, and render() redraws from that state. Saving ends the recording and closes
 * the pop-over after a short delay; stop() undoes start() and also runs on destruction.
 */
#include "windows/shortcuts/ShortcutPopover.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/L10n.h"
#include "core/ShortcutCapture.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/SystemColors.h"
#include "reading/ShortcutVerdict.h"
#include "widgets/Paper.h"
#include "widgets/UiFonts.h"
#include "windows/shortcuts/KeycapView.h"
#include "windows/shortcuts/ShortcutColors.h"

namespace {
constexpr int kWidth = 300;
// 300 less the 18 margins on the left and right leaves 264.
constexpr int kInnerWidth = kWidth - 36;

QString desktopKeepsThisKey() { return L(QStringLiteral("Your desktop uses this key.")); }
}  // namespace

// The application-wide key filter while recording (the local monitor).
class ShortcutPopover::Monitor : public QObject {
public:
    // Owned by the pop-over as a child, though stop() normally deletes it earlier.
    explicit Monitor(ShortcutPopover* owner) : QObject(owner), owner_(owner) {}
    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::ShortcutOverride) {
            // No shortcut of any window fires while a key is being recorded.
            event->accept();
            return true;
        }
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const auto recorded = RecorderEvent::fromQt(*key);
        // Events that handle() declines go on to their usual receiver.
        if (!recorded || !owner_->handle(*recorded)) return false;
        // handle() may have run stop(), which deletes this filter, so from here on only the event
        // is touched, no member.
        event->accept();
        return true;
    }

private:
    ShortcutPopover* owner_;
};

// What ShortcutCapture holds: the pop-over while it exists.
class ShortcutPopover::Link : public ShortcutCapture::Recipient {
public:
    explicit Link(ShortcutPopover* owner) : owner(owner) {}
    void receive(const KeyEvent& event) override {
        if (owner) owner->handle(RecorderEvent::fromKeyEvent(event));
    }
    // Becomes null when the pop-over is destroyed, so a key arriving through a link that outlives
    // it is dropped.
    QPointer<ShortcutPopover> owner;
};

// Builds the widgets once; later changes go through render(). That call comes last because it uses
// the separator, Reset button, Esc label and choice row made here.
ShortcutPopover::ShortcutPopover(Mode m, std::optional<KeyCombo> other, QWidget* parent)
    : QWidget(parent), mode(m), conflict(std::move(other)) {
    setObjectName(QStringLiteral("shortcutPopover"));
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 18, 18, 12);
    stack->setSpacing(12);

    auto* title =
        new QLabel(mode == Mode::singleKey ? L(QStringLiteral("Voice key")) : L(QStringLiteral("Read Aloud shortcut")));
    title->setObjectName(QStringLiteral("shortcutTitle"));
    title->setFont(UiFonts::system(13, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    stack->addWidget(title, 0, Qt::AlignHCenter);
    stack->addSpacing(4);  // 16 after the title

    capsRow_ = new QWidget;
    capsRow_->setObjectName(QStringLiteral("keycaps"));
    capsLayout_ = new QHBoxLayout(capsRow_);
    capsLayout_->setContentsMargins(0, 0, 0, 0);
    capsLayout_->setSpacing(8);
    stack->addWidget(capsRow_, 0, Qt::AlignHCenter);

    statusLine_ = new QLabel;
    statusLine_->setObjectName(QStringLiteral("shortcutStatus"));
    statusLine_->setFont(UiFonts::system(12));
    statusLine_->setAlignment(Qt::AlignCenter);
    statusLine_->setFixedWidth(kInnerWidth);
    // A reason longer than the line (most of them in Japanese and Spanish)
    // takes a second line rather than losing its end.
    statusLine_->setWordWrap(true);
    stack->addWidget(statusLine_, 0, Qt::AlignHCenter);

    choices_ = new QWidget;
    choices_->setObjectName(QStringLiteral("shortcutChoices"));
    auto* choiceRow = new QHBoxLayout(choices_);
    choiceRow->setContentsMargins(0, 0, 0, 0);
    choiceRow->setSpacing(8);
    useAnyway_ = new QPushButton(L(QStringLiteral("Use anyway")));
    useAnyway_->setObjectName(QStringLiteral("useAnyway"));
    pickAnother_ = new QPushButton(L(QStringLiteral("Pick another")));
    pickAnother_->setObjectName(QStringLiteral("pickAnother"));
    pickAnother_->setDefault(true);
    for (QPushButton* b : {useAnyway_, pickAnother_}) {
        b->setAccessibleName(b->text());
        // Clicking a choice leaves the keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        choiceRow->addWidget(b);
    }
    choices_->hide();
    stack->addWidget(choices_, 0, Qt::AlignHCenter);

    auto* separator = new QWidget;
    separator->setObjectName(QStringLiteral("shortcutSeparator"));
    separator->setFixedSize(kInnerWidth, 1);
    // A plain widget serves as the line: it fills itself with the Window colour that
    // applyAppearance() sets.
    separator->setAutoFillBackground(true);
    separator_ = separator;
    stack->addWidget(separator, 0, Qt::AlignHCenter);

    auto* footer = new QWidget;
    footer->setFixedWidth(kInnerWidth);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    resetButton_ = new QPushButton(L(QStringLiteral("Reset")));
    resetButton_->setObjectName(QStringLiteral("shortcutReset"));
    resetButton_->setAccessibleName(resetButton_->text());
    resetButton_->setFlat(true);
    resetButton_->setFocusPolicy(Qt::NoFocus);
    resetButton_->setFont(UiFonts::system(12));
    resetButton_->setCursor(Qt::PointingHandCursor);
    auto* esc = new QLabel(QStringLiteral("Esc"));
    esc->setFont(UiFonts::system(12));
    footerRow->addWidget(resetButton_);
    footerRow->addStretch(1);
    footerRow->addWidget(esc);
    stack->addWidget(footer, 0, Qt::AlignHCenter);

    esc_ = esc;
    connect(useAnyway_, &QPushButton::clicked, this, [this] { useAnywayClicked(); });
    connect(pickAnother_, &QPushButton::clicked, this, [this] { pickAnotherClicked(); });
    connect(resetButton_, &QPushButton::clicked, this, [this] { resetClicked(); });
    render();
}

ShortcutPopover::~ShortcutPopover() { stop(); }

// Gives the pop-over its own palette for the appearance, then tones down the separator, Reset and
// Esc, which need colours other than the general ones.
void ShortcutPopover::applyAppearance(bool dark) {
    QPalette pal = palette();
    const QColor background = Paper::qcolor(SystemColors::windowBackground().resolved(dark));
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, ShortcutColors::label(dark));
    pal.setColor(QPalette::Text, ShortcutColors::label(dark));
    pal.setColor(QPalette::ButtonText, ShortcutColors::label(dark));
    pal.setColor(QPalette::Button, dark ? QColor(80, 80, 80) : QColor(255, 255, 255));
    pal.setColor(QPalette::Light, dark ? QColor(110, 110, 110) : QColor(255, 255, 255));
    pal.setColor(QPalette::Mid, dark ? QColor(60, 60, 60) : QColor(200, 200, 200));
    pal.setColor(QPalette::Dark, dark ? QColor(30, 30, 30) : QColor(160, 160, 160));
    setPalette(pal);
    setAutoFillBackground(true);
    QPalette line = separator_->palette();
    line.setColor(QPalette::Window, ShortcutColors::separator(dark));
    separator_->setPalette(line);
    for (QWidget* quiet : {static_cast<QWidget*>(resetButton_), esc_}) {
        QPalette q = quiet->palette();
        // Both roles are set because the loop covers a label, which draws with WindowText, and a
        // button, which draws with ButtonText.
        q.setColor(QPalette::WindowText, ShortcutColors::secondaryLabel(dark));
        q.setColor(QPalette::ButtonText, ShortcutColors::secondaryLabel(dark));
        quiet->setPalette(q);
    }
}

void ShortcutPopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Colours worked out in the constructor may not match the appearance at the time of showing,
    // so they are resolved again.
    render();
}

// Wraps texts as filled caps. The empty cap for a key still to be pressed is std::nullopt, which
// callers add themselves.
ShortcutPopover::Caps ShortcutPopover::capsOf(const QStringList& texts) {
    Caps out;
    for (const QString& t : texts) out.emplace_back(t);
    return out;
}

// Calling this again while recording reuses the link and the filter, so keys are not filtered
// twice.
void ShortcutPopover::start() {
    if (!link_) link_ = std::make_shared<Link>(this);
    ShortcutCapture::begin(link_);
    if (!monitor_) {
        monitor_ = new Monitor(this);
        if (qApp) qApp->installEventFilter(monitor_);
    }
    started_ = true;
}

void ShortcutPopover::stop() {
    if (monitor_) {
        // The filter is taken off the application before it is deleted, and the pointer is cleared
        // so that a later start() installs a new one. The link is kept for reuse.
        if (qApp) qApp->removeEventFilter(monitor_);
        delete monitor_;
        monitor_ = nullptr;
    }
    ShortcutCapture::end(link_.get());
    started_ = false;
}

// Judges one event and returns whether it was consumed. Key-downs, key-ups and modifier changes
// are consumed even when they change nothing, so they do not reach the focused widget; only other
// kinds and unrelated system events return false.
bool ShortcutPopover::handle(const RecorderEvent& event) {
    const KeyEvent& key = event.key;
    // A key saved from here is still down: the voice key must not take it.
    struct Handling {
        bool& flag;
        // Runs on every return path, so the flag is true only while an event is being judged. A
        // save from a button click therefore finds it false.
        ~Handling() { flag = false; }
    } handling{handlingKey_ = true};
    switch (event.kind) {
    case RecorderEvent::Kind::keyDown: {
        // Auto-repeat must not judge a held key again, and nothing may replace a shortcut once it
        // is saved.
        if (saved_ || event.isRepeat) return true;
        const KeyCombo::Mods mods = KeyCombo::modsFromFlags(key.flags);
        // Tested before the rules, so this key pressed bare cancels without saving and cannot be
        // recorded. With a modifier held it goes on to the checks below.
        if (key.keyCode == 53 && mods.isEmpty()) {
            stop();
            if (close) close();
            return true;
        }
        // Comes before the split by mode, so the desktop's keys are refused for both kinds of
        // shortcut.
        if (KeyCombo::isSystemKey(key.keyCode, key.charactersIgnoringModifiers)) {
            refuse({std::nullopt}, desktopKeepsThisKey());
            return true;
        }
        if (mode == Mode::singleKey) voiceKeyRule(key);
        else combinationRule(key);
        return true;
    }
    case RecorderEvent::Kind::flagsChanged: {
        if (saved_) return true;
        if (mode == Mode::singleKey) {
            // A modifier can be the voice key by itself. A change that yields no held key leaves
            // the display as it is.
            if (auto held = KeyCombo::fromHeldKeyEvent(key)) voiceCandidate(*held);
            return true;
        }
        const KeyCombo::Mods mods = KeyCombo::modsFromFlags(key.flags);
        if (!mods.isEmpty()) {
            // A new combination is being started, so one awaiting confirmation is dropped. The
            // caps show the held modifiers followed by one empty key, and any earlier refusal
            // gives way to the prompt.
            pending_.reset();
            caps_ = capsOf(KeyCombo::modifierSymbols(mods));
            caps_.emplace_back(std::nullopt);
            status_ = {Status::Kind::prompt, {}};
            render();
        } else if (status_.kind == Status::Kind::prompt) {
            // With no modifier left, only a prompt returns to a single empty cap. A refusal or
            // warning stays up to be read.
            caps_ = {std::nullopt};
            render();
        }
        return true;
    }
    case RecorderEvent::Kind::keyUp: return true;
    case RecorderEvent::Kind::systemDefined: {
        if (event.subtype != 8) return false;
        if (saved_) return true;
        // A data word of 0x0A00 gives 0x0A, a press, and is refused below; 0x0B00 gives 0x0B and
        // is swallowed silently, so one press is not refused twice.
        if (((event.data1 >> 8) & 0xff) != 0x0A) return true;
        refuse({std::nullopt}, desktopKeepsThisKey());
        return true;
    }
    case RecorderEvent::Kind::other: return false;
    }
    return false;
}

// Turns a key-down into a combination and follows the verdict, which also weighs the other
// shortcut passed in as conflict.
void ShortcutPopover::combinationRule(const KeyEvent& key) {
    const auto combo = KeyCombo::fromEvent(key);
    if (!combo) {
        refuse({std::nullopt}, desktopKeepsThisKey());
        return;
    }
    const ShortcutVerdict verdict = ShortcutVerdict::forRead(*combo, conflict);
    switch (verdict.kind) {
    case ShortcutVerdict::Kind::save: save(*combo); return;
    case ShortcutVerdict::Kind::refuse: refuse(capsOf(combo->caps()), verdict.message); return;
    case ShortcutVerdict::Kind::warn:
        // Held unsaved for the "Use anyway" button. A refusal, "Pick another" or a modifier change
        // with one still held discards it.
        pending_ = combo;
        caps_ = capsOf(combo->caps());
        status_ = {Status::Kind::warn, verdict.message};
        render();
        return;
    }
}

// A key-down that can serve as a held key becomes a candidate. Everything else is refused, and the
// rest of the method only chooses the reason.
void ShortcutPopover::voiceKeyRule(const KeyEvent& key) {
    if (key.type == KeyEvent::Type::keyDown) {
        if (auto held = KeyCombo::fromHeldKeyEvent(key)) {
            voiceCandidate(*held);
            return;
        }
    }
    const auto name = KeyCombo::keyName(key.keyCode, key.charactersIgnoringModifiers);
    bool named = false;
    for (const auto& [code, label] : KeyCombo::namedKeys()) named = named || code == key.keyCode;
    // A key with a name that is neither a function key nor in namedKeys() is refused as one that
    // would type. The others get the list of usable keys, with an empty cap if they have no name.
    if (name && !KeyCombo::functionKeyNumber(key.keyCode, key.charactersIgnoringModifiers) && !named)
        refuse({*name}, L(QStringLiteral("Holding %@ would type it."), *name));
    else refuse({name}, L(QStringLiteral("Use Ctrl, Alt, Shift, Super, Menu or F13–F20.")));
}

void ShortcutPopover::voiceCandidate(const KeyCombo& candidate) {
    const ShortcutVerdict verdict = ShortcutVerdict::forVoice(candidate, conflict);
    // Only a refusal stops the save: any other verdict is saved at once, so the voice key never
    // shows the "Use anyway" choice.
    if (verdict.kind == ShortcutVerdict::Kind::refuse) refuse(capsOf(candidate.caps()), verdict.message);
    else save(candidate);
}

// Recording goes on after a refusal, so the next key pressed is judged afresh.
void ShortcutPopover::refuse(Caps caps, const QString& why) {
    pending_.reset();
    caps_ = std::move(caps);
    status_ = {Status::Kind::refused, why};
    render();
}

void ShortcutPopover::save(const KeyCombo& combo) {
    // Set before anything else: handle() ignores key-downs from here on, and render() disables
    // Reset.
    saved_ = combo;
    pending_.reset();
    caps_ = capsOf(combo.caps());
    status_ = {Status::Kind::saved, {}};
    render();
    // Needed only when the save came from a key event, since that key is still down. Reset and
    // "Use anyway" are clicks with no key to wait for.
    if (handlingKey_) ShortcutCapture::holdKeysUntilRelease();
    if (onSave) onSave(combo);
    stop();
    // closeDelay is in seconds, so 0.5 becomes 500 ms, leaving the saved state visible meanwhile.
    // With this as the context object, the timer does nothing if the pop-over is destroyed first.
    QTimer::singleShot(static_cast<int>(closeDelay * 1000), this, [this] {
        if (close) close();
    });
}

void ShortcutPopover::useAnywayClicked() {
    if (pending_ && !saved_) save(*pending_);
}

// Only the display and the pending combination are reset; the filter stays installed, so the next
// key is recorded without another start().
void ShortcutPopover::pickAnotherClicked() {
    pending_.reset();
    caps_ = {std::nullopt};
    status_ = {Status::Kind::prompt, {}};
    render();
}

void ShortcutPopover::resetClicked() {
    if (saved_) return;
    // The default takes the same path as a recorded key, including onSave and the delayed close,
    // but without asking ShortcutVerdict.
    save(mode == Mode::singleKey ? KeyCombo::defaultVoice() : ShortcutDefaults::freeDefaultRead());
}

// Warnings and refusals carry their reason in status_.text; the saved and prompt states have fixed
// wording and ignore it.
QString ShortcutPopover::statusText() const {
    switch (status_.kind) {
    case Status::Kind::warn: return QStringLiteral("⚠ ") + status_.text;
    case Status::Kind::refused: return QStringLiteral("✕ ") + status_.text;
    case Status::Kind::saved: return QStringLiteral("✓ ") + L(QStringLiteral("Saved"));
    case Status::Kind::prompt:
        return mode == Mode::singleKey ? L(QStringLiteral("Press the key you'll hold to talk."))
                                       : L(QStringLiteral("Press the new shortcut."));
    }
    return QString();
}

// Brings every changing widget in line with caps_, status_ and saved_, without altering them. Code
// that changes those fields calls this afterwards.
void ShortcutPopover::render() {
    while (QLayoutItem* item = capsLayout_->takeAt(0)) {
        // takeAt() hands over the layout item but leaves the keycap a child of capsRow_, so both
        // are deleted; otherwise old caps would remain in the row.
        delete item->widget();
        delete item;
    }
    for (const auto& cap : caps_) capsLayout_->addWidget(new KeycapView(cap, capsRow_));

    const bool dark = Appearance::isDark(this);
    applyAppearance(dark);
    QColor colour = ShortcutColors::secondaryLabel(dark);
    switch (status_.kind) {
    case Status::Kind::warn: colour = ShortcutColors::orange(dark); break;
    case Status::Kind::refused: colour = ShortcutColors::red(dark); break;
    case Status::Kind::saved: colour = ShortcutColors::green(dark); break;
    case Status::Kind::prompt: break;
    }
    const QString text = statusText();
    QPalette pal = statusLine_->palette();
    pal.setColor(QPalette::WindowText, colour);
    statusLine_->setPalette(pal);
    statusLine_->setText(text);
    // Measured after setText(), because a reason that wraps at 264 needs the height of two lines.
    statusLine_->setFixedHeight(statusLine_->heightForWidth(kInnerWidth));
    statusLine_->setAccessibleName(text);
    choices_->setVisible(status_.kind == Status::Kind::warn);
    resetButton_->setEnabled(!saved_);
    // The status changes without taking focus, so assistive tools are told of its new name.
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(statusLine_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}
