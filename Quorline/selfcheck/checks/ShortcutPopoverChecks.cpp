// The recording pop-over fed synthetic keys: what it shows, what it saves,
// when it closes, and its three buttons.
#include <QPushButton>

#include "core/ShortcutCapture.h"
#include "platform/queues/RunLoop.h"
#include "reading/ShortcutVerdict.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "windows/shortcuts/ShortcutPopover.h"

namespace {
using F = std::uint64_t;
// Each modifier is a single bit, so a check can join them with |: control | option is 0xC0000.
constexpr F shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000;
using Caps = ShortcutPopover::Caps;
using Kind = ShortcutPopover::Status::Kind;

// Owns one pop-over and records what its callbacks report. The callbacks hold a pointer to this
// object, so a Rig has to stay where it was built; moving it would leave them writing to the old
// one.
struct Rig {
    std::unique_ptr<ShortcutPopover> popover;
    QStringList saves;
    // Keeps the whole combo next to the label in saves, so a check can compare the key and
    // modifiers and not just the text.
    std::vector<KeyCombo> saved;
    int closes = 0;
    // In these checks conflict is the other shortcut: the voice default when recording a
    // combination, the read default when recording a single key.
    Rig(ShortcutMode mode, std::optional<KeyCombo> conflict)
        : popover(std::make_unique<ShortcutPopover>(mode, std::move(conflict))) {
        // Without a delay, the close that follows a save falls within the short run loop turn that
        // the checks allow for it.
        popover->closeDelay = 0;
        popover->onSave = [this](const KeyCombo& k) {
            saves << k.label;
            saved.push_back(k);
        };
        // Counting takes the place of really closing, so the pop-over stays alive and its status
        // and caps can still be read afterwards.
        popover->close = [this] { ++closes; };
    }
    // p->x reaches the pop-over itself, while p.x reaches the rig's own records.
    ShortcutPopover* operator->() { return popover.get(); }
    // Hands the event straight to the pop-over's handler, so no real key press or keyboard focus
    // is involved.
    void feed(const RecorderEvent& e) { popover->handle(e); }
};

QString describeCaps(const Caps& caps) {
    QStringList texts;
    // The empty key has no text and is printed as "_", so ⌃ held alone reads "[Ctrl, _]" in a
    // failure message.
    for (const auto& c : caps) texts << (c ? *c : QStringLiteral("_"));
    return QStringLiteral("[") + texts.join(", ") + QStringLiteral("]");
}
// Builds the expected caps. With emptyLast, caps({"Ctrl"}, true) has two entries: "Ctrl" and a
// nullopt for the key still awaited.
Caps caps(std::initializer_list<const char*> texts, bool emptyLast = false) {
    Caps out;
    for (const char* t : texts) out.emplace_back(QString::fromUtf8(t));
    if (emptyLast) out.emplace_back(std::nullopt);
    return out;
}
// Qt's isHidden() is false for a child that was not hidden itself, even inside a hidden parent.
// Walking up the parents catches both cases; a null widget gives false.
bool hiddenOrInHidden(QWidget* w) {
    for (; w; w = w->parentWidget())
        if (w->isHidden()) return true;
    return false;
}

// In a flagsChanged event the second argument is everything held after the change, not just the
// key that moved. That is why the next event repeats control when option joins it, and why the
// release of shift carries 0.
const RecorderEvent ctrlHeld = RecorderEvent::flagsChanged(59, control);
const RecorderEvent ctrlOptHeld = RecorderEvent::flagsChanged(58, control | option);
const RecorderEvent ctrlOptK = RecorderEvent::keyDown(40, control | option, "k");
const RecorderEvent plainK = RecorderEvent::keyDown(40, 0, "k");
const RecorderEvent shiftK = RecorderEvent::keyDown(40, shift, "K");
const RecorderEvent shiftCmd4 = RecorderEvent::keyDown(21, shift | command, "4");
const RecorderEvent dictationKey = RecorderEvent::keyDown(176, 0, "");
const RecorderEvent shiftReleased = RecorderEvent::flagsChanged(56, 0);
const RecorderEvent mediaKey = RecorderEvent::systemDefined(8, 0x0A00);
const RecorderEvent esc = RecorderEvent::keyDown(53, 0, QString(QChar(0x1B)));
const RecorderEvent rightCmdHeld = RecorderEvent::flagsChanged(54, command);
}  // namespace

// Each block builds its own Rig, so saves and closes count from zero. Within a block the order
// matters, because every event acts on the state left by the one before.
QL_CHECK_GROUP(shortcutPopover) {
    using UnitTests::check;
    {
        Rig p(ShortcutMode::combination, KeyCombo::defaultVoice());
        check("pop-over: opens waiting, with an empty key",
              p->caps() == Caps{std::nullopt} && p->status().kind == Kind::prompt);
        // A held modifier only updates the caps in combination mode. The recording goes on until a
        // real key arrives.
        p.feed(ctrlHeld);
        check("pop-over: ⌃ held shows ⌃ and an empty key", p->caps() == caps({"Ctrl"}, true),
              [&] { return describeCaps(p->caps()); });
        p.feed(ctrlOptHeld);
        check("pop-over: ⌃⌥ held shows both", p->caps() == caps({"Ctrl", "Alt"}, true),
              [&] { return describeCaps(p->caps()); });
        // This combo needs no confirmation, so the key press itself saves, with no button clicked.
        p.feed(ctrlOptK);
        check("pop-over: ⌃⌥K saves at once", p.saves == QStringList{"Ctrl+Alt+K"} && p->status().kind == Kind::saved,
              [&] { return Describe::list(p.saves) + " " + p->statusText(); });
        check("pop-over: says Saved", p->statusText() == QStringLiteral("✓ Saved"), [&] { return p->statusText(); });
        // The close after a save does not have to arrive within handle(), so the run loop gets a
        // turn before closes is read.
        RunLoop::spin(0.05);
        check("pop-over: closes itself after saving", p.closes == 1);
        check("pop-over: hotkeys are back once saved", !ShortcutCapture::isRecording());
    }
    {
        Rig p(ShortcutMode::combination, KeyCombo::defaultVoice());
        // A key that would stop typing is held back: the warning shows and saves stays empty until
        // a button decides.
        p.feed(plainK);
        check("pop-over: K alone warns",
              p->statusText() == QStringLiteral("⚠ K won't type anymore.") && p.saves.isEmpty(),
              [&] { return p->statusText(); });
        // No click comes in between, so this also shows that a warning does not lock the pop-over:
        // the new key replaces both the message and the caps.
        p.feed(shiftK);
        check("pop-over: another key records over the last",
              p->statusText() == QStringLiteral("⚠ Capital K won't type anymore.") && p->caps() == caps({"Shift", "K"}),
              [&] { return p->statusText(); });
        p->pickAnotherClicked();
        check("pop-over: Pick another goes back to waiting",
              p->status().kind == Kind::prompt && p->caps() == Caps{std::nullopt} && p.saves.isEmpty());
        // Pick another dropped the earlier key, so K has to be pressed again before Use anyway has
        // something to save.
        p.feed(plainK);
        p->useAnywayClicked();
        check("pop-over: Use anyway saves K", p.saves == QStringList{"K"}, [&] { return Describe::list(p.saves); });
    }
    {
        Rig p(ShortcutMode::combination, KeyCombo::defaultVoice());
        // Starting turns the shared isRecording() flag on, which gives the check after Esc
        // something to see turned off.
        p->start();
        // A refused combination still shows its three caps, so the user can see which keys the
        // reason is about.
        p.feed(shiftCmd4);
        check(
            "pop-over: ⇧⌘4 is refused with the reason",
            p->statusText() == QStringLiteral("✕ Used by your desktop for screenshots.") && p->caps() == caps({"Shift", "Super", "4"}),
            [&] { return p->statusText(); });
        // Unlike ⇧⌘4, this key leaves a single empty cap: the refusal shows, but the key itself is
        // not drawn.
        p.feed(dictationKey);
        check("pop-over: the dictation mic key is macOS's",
              p->statusText() == QStringLiteral("✕ Your desktop uses this key.") && p->caps() == Caps{std::nullopt},
              [&] { return p->statusText(); });
        p.feed(shiftReleased);
        p.feed(mediaKey);
        check("pop-over: a media key is macOS's", p->statusText() == QStringLiteral("✕ Your desktop uses this key."),
              [&] { return p->statusText(); });
        // The click handler is called directly, whatever state the button is in, so the handler
        // itself has to ignore a refused key.
        p->useAnywayClicked();
        check("pop-over: nothing refused was saved", p.saves.isEmpty());
        p.feed(esc);
        // The run loop is not turned here, so Esc has to close at once. A count of exactly one
        // also shows that none of the refusals closed the pop-over.
        check("pop-over: Esc closes and keeps the old one", p.closes == 1 && p.saves.isEmpty());
        check("pop-over: Esc ends the recording", !ShortcutCapture::isRecording());
    }
    {
        Rig p(ShortcutMode::combination, KeyCombo::defaultVoice());
        p->resetClicked();
        // The expected value is asked for and not written out, because the default that Reset
        // picks comes from this same function.
        const KeyCombo expected = ShortcutDefaults::freeDefaultRead();
        // The empty test comes first because front() on an empty vector is undefined.
        check("pop-over: Reset saves the default", !p.saved.empty() && p.saved.front() == expected);
    }
    {
        Rig p(ShortcutMode::singleKey, KeyCombo::defaultRead());
        check("pop-over: the voice key asks for one key",
              p->statusText() == QStringLiteral("Press the key you'll hold to talk."));
        // The same K that only warns in combination mode is refused here, as a key held to talk
        // would keep typing.
        p.feed(plainK);
        check("pop-over: a letter can't be the voice key",
              p->statusText() == QStringLiteral("✕ Holding K would type it.") && p.saves.isEmpty() &&
                  hiddenOrInHidden(p->useAnyway()),
              [&] { return p->statusText(); });
        // In this mode a modifier going down is already a complete choice, so one flagsChanged
        // event saves it; in combination mode it would only fill a cap.
        p.feed(rightCmdHeld);
        check("pop-over: Right ⌘ is saved as the voice key",
              p.saves == QStringList{"Right Super"} && p->caps() == caps({"Right Super"}),
              [&] { return Describe::list(p.saves) + " " + describeCaps(p->caps()); });
    }
}
