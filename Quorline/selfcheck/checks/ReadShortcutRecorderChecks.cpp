// The real Settings window's shortcut recorders: a click on each reaches it
// and opens its pop-over, a key sent through the application's event
// dispatch is saved into the settings and shown on the button, and the Read
// Aloud pane warns under a read shortcut that swallows a typing key.
#include <QApplication>
#include <QKeyEvent>
#include <functional>

#include "platform/x11/KeyCodes.h"
#include "selfcheck/UnitTests.h"
#include "selfcheck/checks/SettingsFixture.h"
#include "windows/shortcuts/ShortcutRecorder.h"

namespace {

using UnitTests::check;
// Modifier bits in the form KeyCodes::stateFromFlags takes. The read shortcut case passes both at
// once, 0x40000 | 0x80000 = 0xC0000.
constexpr std::uint64_t control = 0x40000, option = 0x80000;

// The first recorder of the tree, depth first, that is on view.
ShortcutRecorder* shownRecorder(QWidget* root) {
    // Held in a std::function because the lambda has to call itself by name. Visibility is asked
    // relative to the root, so a recorder on a hidden pane is skipped even though it is still in
    // the tree, and the answer does not depend on the window itself being on screen.
    std::function<ShortcutRecorder*(QWidget*)> walk = [&](QWidget* view) -> ShortcutRecorder* {
        if (auto* r = qobject_cast<ShortcutRecorder*>(view); r && r->isVisibleTo(root)) return r;
        for (QWidget* child : view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (ShortcutRecorder* found = walk(child)) return found;
        return nullptr;
    };
    return walk(root);
}

// A key as the X server reports it: its keysym and the state before it,
// which is what the recorder reads.
QKeyEvent pressed(int qtKey, Qt::KeyboardModifiers modifiers, std::uint16_t macKeyCode, std::uint64_t flagsBefore,
                  const QString& text) {
    // The keysym travels as the event's native virtual key and the state as its native modifiers;
    // the native scan code stays 0. A key code without a keysym becomes 0 instead of stopping the
    // check here.
    return QKeyEvent(QEvent::KeyPress, qtKey, modifiers, 0, KeyCodes::keysym(macKeyCode).value_or(0),
                     KeyCodes::stateFromFlags(flagsBefore), text);
}

QString rectText(const QRect& r) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

QL_CHECK_GROUP(readShortcutRecorder) {
    // Starts on General, so each pass of the loop below really has to switch panes. What `last`
    // points at stays empty until the window saves something.
    settings_fixture::Opened opened = settings_fixture::open(Prefs(), QStringLiteral("General"));
    SettingsWindow& window = *opened.window;
    const auto last = opened.last;

    struct Tab {
        QString name;
        bool voiceKey;
        QString expected;
    };
    const Tab tabs[] = {{QStringLiteral("Dictation"), true, QStringLiteral("Right Super")},
                        {QStringLiteral("Read Aloud"), false, QStringLiteral("Ctrl+Alt+K")}};
    for (const Tab& tab : tabs) {
        window.select(tab.name);
        window.raise();
        window.activateWindow();
        // Makes the window active inside Qt at once, without waiting for the window manager,
        // because focusWidget() below answers for the active window.
        QApplication::setActiveWindow(&window);
        // Delivers pending layout requests now, so the centre taken below comes from the laid-out
        // pane and not from stale geometry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ShortcutRecorder* recorder = shownRecorder(&window);
        if (!recorder) {
            UnitTests::setupFailure(tab.name + QStringLiteral(" shows a shortcut recorder"));
            continue;
        }
        // click() below triggers the button directly and would work even if another widget covered
        // it. The hit test is therefore made separately, in window coordinates; a child of the
        // recorder counts as reaching it, since childAt returns the innermost widget.
        const QPoint middle = recorder->mapTo(&window, recorder->rect().center());
        const QWidget* hit = window.childAt(middle);
        const bool reached = hit && (hit == recorder || recorder->isAncestorOf(hit));

        recorder->click();
        // The voice key is a modifier pressed alone. Its state is the one before the press, so its
        // flags are 0 and it has no text.
        QKeyEvent key = tab.voiceKey ? pressed(Qt::Key_Super_R, Qt::NoModifier, 54, 0, QString())
                                     : pressed(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, 40, control | option,
                                               QStringLiteral("k"));
        // sendEvent runs the whole dispatch before it returns, so the results can be read straight
        // after it. The window stands in when no widget has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QCoreApplication::sendEvent(target, &key);

        check(QStringLiteral("a click on the ") + tab.name + QStringLiteral(" shortcut reaches it"), reached,
              [&] { return rectText(recorder->geometry()); });
        // An empty value never equals the expected label, so a key that saves nothing fails the
        // check with its own message.
        const std::optional<QString> saved =
            *last ? std::optional<QString>(tab.voiceKey ? (*last)->voiceKey.label : (*last)->readShortcut.label)
                  : std::nullopt;
        check(tab.name + QStringLiteral(": a pressed shortcut is saved"), saved == tab.expected,
              [&] { return saved.value_or(QStringLiteral("nothing saved")); });
        check(tab.name + QStringLiteral(": the click opened the pop-over"), recorder->recorder() != nullptr);
        check(tab.name + QStringLiteral(": the button shows the new shortcut"), recorder->text() == tab.expected,
              [&] { return recorder->text(); });
        // Closed before the next pane is selected, so a pop-over from this pass is not left open
        // when the next key is sent.
        if (ShortcutPopover* popover = recorder->recorder(); popover && popover->close) popover->close();
    }

    // The same key code 40 as in the loop, but with no modifiers, which is what makes it a key
    // that types.
    Prefs loneK;
    loneK.readShortcut = KeyCombo{40, {}, QStringLiteral("K")};
    window.refresh(loneK);
    const auto warning = window.readShortcutWarning();
    check("Read Aloud warns under a lone K", warning == QStringLiteral("⚠ K won't type"),
          [&] { return warning.value_or(QStringLiteral("no warning")); });
    // The same window is refreshed again, so this also shows that the earlier warning is taken
    // away and not merely absent at the start.
    window.refresh(Prefs());
    const auto none = window.readShortcutWarning();
    check("Read Aloud says nothing under ⌥⇧R", !none, [&] { return none.value_or(QString()); });
    settings_fixture::close(opened);
}
