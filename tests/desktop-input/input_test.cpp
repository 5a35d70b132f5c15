// The input layer on a real X server with a window manager and the
// accessibility bus: the read shortcut's grab, selection capture, the
// focused field of another process, the voice-key listener, pasting, and
// the taps dropped when trust goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

#include <glib.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "core/AXField.h"
#include "core/Log.h"
#include "desktop/Desktop.h"
#include "dictation/HotkeyMonitor.h"
#include "dictation/Paster.h"
#include "platform/atspi/Accessibility.h"
#include "platform/atspi/EventTapTrust.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/queues/RunLoop.h"
#include "platform/x11/ActiveWindow.h"
#include "platform/x11/PrimarySelection.h"
#include "platform/x11/SyntheticEventLedger.h"
#include "platform/x11/SyntheticKeys.h"
#include "reading/Hotkey.h"
#include "reading/Selection.h"
#include "reading/SystemShortcuts.h"

namespace {

using desktop::HelperWindow;

// A helper window that has the focus.
std::unique_ptr<HelperWindow> focusedHelper(const QStringList& args) {
    auto helper = std::make_unique<HelperWindow>(args);
    EXPECT_TRUE(helper->window()) << "the helper window never became ready";
    EXPECT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == helper->pid(); }));
    return helper;
}

QString fieldText(HelperWindow& helper) {
    helper.drainLines();
    helper.send("text?");
    return helper.waitForLine("text").value_or("(no answer)").mid(5);
}

QString clipboardOf(HelperWindow& helper) {
    helper.drainLines();
    helper.send("clip?");
    return helper.waitForLine("clip ").value_or("(no answer)");
}

int logCount(const QString& needle) {
    QFile f(Log::url());
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(QString::fromUtf8(f.readAll()).count(needle));
}

// The sockets the process holds, by descriptor.
std::map<int, QString> openSockets() {
    std::map<int, QString> sockets;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(name));
        if (target.contains(QLatin1String("socket:"))) sockets[name.toInt()] = target;
    }
    return sockets;
}

// What the main thread's event loop (GLib's default context) has polled.
std::set<int>& polledByTheMainLoop() {
    static std::set<int> fds;
    return fds;
}

gint recordingPoll(GPollFD* fds, guint count, gint timeout) {
    for (guint i = 0; i < count; ++i) polledByTheMainLoop().insert(fds[i].fd);
    return g_poll(fds, count, timeout);
}

}  // namespace

// libatspi puts its bus on GLib's default context when it starts, until the
// accessibility thread takes the bus over; the main thread's loop runs that
// context. Started from another thread, the bus must never be watched by the
// main loop: its dispatch then races the takeover, and libdbus aborts.
TEST(DesktopInput, AccessibilityFirstUsedOffTheMainThreadKeepsItsBusOutOfTheMainLoop) {
    const auto before = openSockets();
    g_main_context_set_poll_func(g_main_context_default(), &recordingPoll);
    std::atomic<bool> answered{false};
    std::thread asker([&] {
        Accessibility::isSecureInputEnabled();
        answered = true;
    });
    const bool done = RunLoop::spinUntil([&] { return answered.load(); }, 30, 0.001);
    asker.join();
    g_main_context_set_poll_func(g_main_context_default(), nullptr);
    ASSERT_TRUE(done);
    std::vector<int> opened;
    for (const auto& [fd, target] : openSockets())
        if (!before.count(fd) || before.at(fd) != target) opened.push_back(fd);
    ASSERT_FALSE(opened.empty()) << "no connection to the accessibility bus";
    for (const int fd : opened) EXPECT_FALSE(polledByTheMainLoop().count(fd)) << "the main loop watched socket " << fd;
}

TEST(DesktopInput, ReadShortcutIsTakenFromTheFocusedWindowAlsoWithCapsLockWhileOtherKeysReachIt) {
    auto helper = focusedHelper({"--title", "Shortcut Target", "--line-edit", ""});
    Hotkey hotkey;
    int fired = 0;
    hotkey.onFire = [&] { ++fired; };
    ASSERT_TRUE(hotkey.install());
    EXPECT_TRUE(hotkey.isActive());
    EXPECT_TRUE(hotkey.install()) << "a second install while the grab is valid";

    desktop::pressKey("r", {"Alt_L", "Shift_L"});
    EXPECT_TRUE(desktop::waitUntil([&] { return fired >= 1; }, 10));
    desktop::pressKey("Caps_Lock");
    desktop::pressKey("r", {"Alt_L", "Shift_L"});
    EXPECT_TRUE(desktop::waitUntil([&] { return fired >= 2; }, 10));
    desktop::pressKey("Caps_Lock");
    desktop::pressKey("x");
    ASSERT_TRUE(helper->waitForLine("text x"));
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(fieldText(*helper), "x") << "the shortcut's R reached the window";

    // Another combination is the user's again.
    hotkey.setCombo(KeyCombo{17, KeyCombo::Mods::option() | KeyCombo::Mods::shift(), QStringLiteral("⌥⇧T")});
    desktop::pressKey("r", {"Alt_L", "Shift_L"});
    desktop::pressKey("t", {"Alt_L", "Shift_L"});
    desktop::pressKey("y");
    ASSERT_TRUE(helper->waitForLine("text x"));
    EXPECT_TRUE(desktop::waitUntil([&] { return fired == 3; }, 10));
    EXPECT_EQ(fieldText(*helper), "xRy");

    // A changed keyboard map (our own typing borrows a spare key) keeps the
    // grab working.
    SyntheticKeys::typeText(QStringLiteral("€"));
    ASSERT_TRUE(helper->waitForLine(QStringLiteral("text xRy€")));
    desktop::pressKey("t", {"Alt_L", "Shift_L"});
    EXPECT_TRUE(desktop::waitUntil([&] { return fired == 4; }, 10));

    // Our own grab is not a system shortcut.
    EXPECT_FALSE(SystemShortcuts::claims(hotkey.combo()));
    auto other = sharedEventTapThread().createKeyGrab(15, EventFlags::control, [](const KeyEvent&) { return true; });
    ASSERT_TRUE(other);
    EXPECT_FALSE(SystemShortcuts::claims(KeyCombo{15, KeyCombo::Mods::control(), QStringLiteral("⌃R")}));
    sharedEventTapThread().remove(other);
}

// The server holds the keyboard while a grab's callback decides, so the
// shortcut's modifiers are still down then; work handed on runs once they
// are let go (a copy posted then would otherwise press them again).
TEST(DesktopInput, WorkAShortcutHandsOnSeesItsModifiersLetGo) {
    auto helper = focusedHelper({"--title", "Shortcut Target", "--line-edit", ""});
    std::atomic<bool> sent{false};
    std::atomic<int> shiftInCallback{-1}, shiftAfterwards{-1};
    auto tap =
        sharedEventTapThread().createKeyGrab(15, EventFlags::alternate | EventFlags::shift, [&](const KeyEvent&) {
            // The keys after the shortcut's R are sent while the keyboard is held.
            for (int n = 0; n < 500 && !sent; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            shiftInCallback = desktop::isKeyDown("Shift_L");
            EventTapThread::afterKeyboardIsFree([&] { shiftAfterwards = desktop::isKeyDown("Shift_L"); });
            return true;
        });
    ASSERT_TRUE(tap);
    sharedEventTapThread().add(tap);
    tap->setEnabled(true);
    desktop::pressKey("r", {"Alt_L", "Shift_L"});
    sent = true;
    EXPECT_TRUE(desktop::waitUntil([&] { return shiftAfterwards >= 0; }, 5));
    EXPECT_EQ(shiftInCallback, 1) << "the keyboard was not held during the callback";
    EXPECT_EQ(shiftAfterwards, 0) << "the handed-on work saw the shortcut's Shift still down";
    sharedEventTapThread().remove(tap);
    desktop::pressKey("x");
    EXPECT_TRUE(helper->waitForLine("text x")) << "the keyboard stayed held";
}

TEST(DesktopInput, AGrabAnotherClientHoldsMakesInstallAnswerFalseAndCountsAsClaimed) {
    // The helper takes the grab before it reports ready.
    auto helper = focusedHelper({"--title", "Grab Holder", "--grab", "F9"});
    const KeyCombo taken{101, KeyCombo::Mods::control() | KeyCombo::Mods::shift(), QStringLiteral("⌃⇧F9")};
    EXPECT_TRUE(SystemShortcuts::claims(taken));
    Hotkey hotkey;
    hotkey.setCombo(taken);
    EXPECT_FALSE(hotkey.install());
    EXPECT_FALSE(hotkey.isActive());
}

TEST(DesktopInput, SelectionCaptureReadsTheHighlightAndLeavesTheClipboardAsItWas) {
    auto helper = focusedHelper({"--title", "Selection Source", "--text-edit", "Read these words aloud"});
    // Highlighted as a user does it: from the keyboard.
    desktop::pressKey("Home", {"Control_L"});
    for (int i = 0; i < 5; ++i) desktop::pressKey("Right");
    for (int i = 0; i < 11; ++i) desktop::pressKey("Right", {"Shift_L"});
    helper->send("clip-set user text");
    ASSERT_TRUE(helper->waitForLine("clip-set"));
    const QString before = clipboardOf(*helper);
    ASSERT_TRUE(before.startsWith("clip user text 24x16:")) << before.toStdString();

    // The highlight in front is read without touching the clipboard.
    EXPECT_EQ(Selection::capture(), QStringLiteral("these words"));
    EXPECT_EQ(clipboardOf(*helper), before);

    // A highlight of another client is stale: the copy key fetches the
    // selection, and the text and picture it replaced come back.
    QGuiApplication::clipboard()->setText(QStringLiteral("stale highlight"), QClipboard::Selection);
    helper->send("select 0 4");
    RunLoop::spin(0.1);
    QGuiApplication::clipboard()->setText(QStringLiteral("stale highlight"), QClipboard::Selection);
    EXPECT_EQ(Selection::capture(), QStringLiteral("Read"));
    EXPECT_EQ(clipboardOf(*helper), before);
}

// Past 256 KB GTK hands its highlight over in pieces: read whole, still
// without the copy key (which would interrupt a terminal).
TEST(DesktopInput, ALargeHighlightIsReadWholeInItsPieces) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString text;
    for (int i = 0; text.size() < 300 * 1024; ++i)
        text += QStringLiteral("Sentence %1 of a long document, with ünïcödé in it. ").arg(i);
    text = text.trimmed();
    const QString file = dir.path() + QStringLiteral("/long.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    QProcess pad;
    pad.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pad.start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), file});
    ASSERT_TRUE(desktop::waitUntil([&] { return desktop::activeWindowPid() == pid_t(pad.processId()); }, 30))
        << "mousepad did not come up: run scripts/setup";
    desktop::pressKey(QStringLiteral("a"), {QStringLiteral("Control_L")});
    const Selection::Sources highlightOnly{+[] { return PrimarySelection::frontmostText(2.0); }, nullptr};
    std::optional<QString> read;
    EXPECT_TRUE(desktop::waitUntil(
        [&] {
            read = Selection::capture(Pasteboard::general(), highlightOnly);
            return read && read->size() == text.size();
        },
        20))
        << "read " << (read ? read->size() : -1) << " of " << text.size() << " characters";
    EXPECT_EQ(read, text);
    pad.kill();
    pad.waitForFinished(5000);
}

TEST(DesktopInput, FocusedFieldOfAnotherProcessGivesValueCaretAndSelectionButNeverAPassword) {
    auto helper = focusedHelper({"--title", "Field Source", "--line-edit", "hello wide world", "--select", "6", "4"});
    std::optional<AXField::Read> read;
    std::optional<AXField::Element> element;
    desktop::waitUntil(
        [&] {
            element = AXField::focused(helper->pid());
            read = element ? AXField::read(*element) : std::nullopt;
            return read && read->caret == 6;
        },
        5);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, "hello wide world");
    EXPECT_EQ(read->caret, 6);
    EXPECT_EQ(read->selected, 4);
    EXPECT_EQ(AXField::role(*element), "AXTextField");
    EXPECT_EQ(AXField::subrole(*element), std::nullopt);
    EXPECT_FALSE(Accessibility::isSecureInputEnabled());

    helper.reset();
    auto secret = focusedHelper({"--title", "Password Source", "--line-edit", "hunter2", "--password"});
    std::optional<AXField::Element> field;
    desktop::waitUntil([&] { return (field = AXField::focused(secret->pid())).has_value(); }, 5);
    ASSERT_TRUE(field);
    EXPECT_EQ(AXField::subrole(*field), "AXSecureTextField");
    EXPECT_EQ(AXField::read(*field, true), std::nullopt);
    EXPECT_TRUE(Accessibility::isSecureInputEnabled());
}

TEST(DesktopInput, VoiceKeyPressAndReleaseWithoutRepeatsAndOurOwnKeysAreNoInput) {
    auto helper = focusedHelper({"--title", "Voice Target", "--line-edit", ""});
    HotkeyMonitor monitor;
    int presses = 0, releases = 0, inputs = 0, foreign = 0;
    bool take = false;
    monitor.onPress = [&] { ++presses; };
    monitor.onRelease = [&] { ++releases; };
    monitor.onInput = [&] { ++inputs; };
    monitor.onForeignKey = [&] { ++foreign; };
    monitor.isTakeActive = [&] { return take; };
    ASSERT_TRUE(monitor.start());
    EXPECT_TRUE(monitor.isActive());

    desktop::keyDown("Alt_R");
    EXPECT_TRUE(desktop::waitUntil([&] { return presses == 1; }, 10));
    desktop::keyUp("Alt_R");
    EXPECT_TRUE(desktop::waitUntil([&] { return releases == 1; }, 10));

    // A plain voice key held past the auto-repeat delay: one press.
    monitor.key = [] { return KeyCombo{111, KeyCombo::Mods{}, QStringLiteral("F12")}; };
    desktop::keyDown("F12");
    RunLoop::spin(1.2);
    desktop::keyUp("F12");
    EXPECT_TRUE(desktop::waitUntil([&] { return releases == 2; }, 10));
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(inputs, 0);

    // During a take our own keys are neither input nor foreign; the user's are.
    take = true;
    SyntheticKeys::post(Paster::commandV());
    SyntheticKeys::typeText(QStringLiteral("ok é"));
    ASSERT_TRUE(helper->waitForLine(QStringLiteral("text ok é")));
    RunLoop::spin(0.3);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(presses, 2);
    desktop::pressKey("z");
    EXPECT_TRUE(desktop::waitUntil([&] { return inputs == 1 && foreign == 1; }, 10));

    monitor.stop();
    EXPECT_FALSE(monitor.isActive());
}

// Words typed while the user holds the voice key (live typing) let the key
// go for themselves and press it again: the user's own release meanwhile is
// heard, and the key stays up.
TEST(DesktopInput, TheVoiceKeyLetGoWhileWordsAreTypedIsHeardAndStaysUp) {
    auto helper = focusedHelper({"--title", "Typed Beside", "--line-edit", ""});
    HotkeyMonitor monitor;
    int presses = 0, releases = 0;
    monitor.onPress = [&] { ++presses; };
    monitor.onRelease = [&] { ++releases; };
    monitor.isTakeActive = [] { return true; };
    ASSERT_TRUE(monitor.start());
    desktop::keyDown("Alt_R");
    ASSERT_TRUE(desktop::waitUntil([&] { return presses == 1; }, 10));

    const QString words = QStringLiteral("the quick brown fox ").repeated(20);
    std::thread typer([&] { SyntheticKeys::typeText(words); });
    // Let go once the typing has begun (its first key is in the ledger).
    while (SyntheticEventLedger::shared().pending() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    desktop::keyUp("Alt_R");
    typer.join();
    ASSERT_TRUE(helper->waitForLine("text " + words.trimmed(), 60));
    EXPECT_TRUE(desktop::waitUntil([&] { return releases == 1; }, 10)) << "the release was lost";
    EXPECT_FALSE(desktop::isKeyDown("Alt_R"));
    EXPECT_EQ(presses, 1);
    monitor.stop();
}

TEST(DesktopInput, OurOwnKeysStayOursHoweverLateTheListenerHearsThemAndTheUsersStayTheUsers) {
    auto helper = focusedHelper({"--title", "Late Listener", "--line-edit", ""});
    struct Heard {
        std::uint16_t keyCode;
        bool down;
        bool ours;
    };
    std::mutex lock;
    std::vector<Heard> heard;
    std::atomic<bool> holding{true}, held{false};
    auto tap = sharedEventTapThread().createListener([&](const TapEvent& e) {
        if (e.type != TapEvent::Type::keyDown && e.type != TapEvent::Type::keyUp) return;
        // The first key holds the listener up, as a loaded machine does.
        if (!held.exchange(true))
            while (holding) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> guard(lock);
        heard.push_back({e.key.keyCode, e.type == TapEvent::Type::keyDown, e.key.userData == kOwnEventMarker});
    });
    ASSERT_TRUE(tap);
    sharedEventTapThread().add(tap);
    const auto count = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return heard.size();
    };

    SyntheticKeys::typeText(QStringLiteral("ab"));
    ASSERT_TRUE(helper->waitForLine(QStringLiteral("text ab")));
    ASSERT_TRUE(desktop::waitUntil([&] { return held.load(); }, 5));
    // Well behind what was typed, past any clock a ledger could keep.
    RunLoop::spin(1.5);
    holding = false;
    ASSERT_TRUE(desktop::waitUntil([&] { return count() == 4; }, 5));

    // Our own release of a key, then the user's press and release of it:
    // one event is ours, the user's two stay the user's.
    constexpr std::uint16_t keyV = 9;
    SyntheticKeys::post({SyntheticKeys::ownKeyPair(keyV, 0).back()});
    desktop::pressKey("v");
    ASSERT_TRUE(desktop::waitUntil([&] { return count() == 7; }, 5)) << count();
    sharedEventTapThread().remove(tap);
    std::lock_guard<std::mutex> guard(lock);
    for (std::size_t i = 0; i < heard.size(); ++i)
        EXPECT_EQ(heard[i].ours, i < 5) << "key " << heard[i].keyCode << (heard[i].down ? " down" : " up");
}

// Keys meant for one window go only while it has the focus: once another
// window is in front, the rest is not typed into it.
TEST(DesktopInput, KeysForOneWindowStopWhenAnotherHasTheFocus) {
    auto meant = focusedHelper({"--title", "Meant Window", "--line-edit", ""});
    const auto window = ActiveWindow::focused();
    ASSERT_TRUE(window);
    EXPECT_TRUE(SyntheticKeys::typeTextInto(QStringLiteral("ab€"), *window));
    EXPECT_EQ(SyntheticKeys::postInto(SyntheticKeys::ownKeyPair(51, 0), window), 2);  // Backspace
    ASSERT_TRUE(meant->waitForLine(QStringLiteral("text ab")));

    auto other = focusedHelper({"--title", "Other Window", "--line-edit", ""});
    EXPECT_FALSE(SyntheticKeys::typeTextInto(QStringLiteral("cd"), *window));
    EXPECT_EQ(SyntheticKeys::postInto(SyntheticKeys::ownKeyPair(51, 0), window), 0);
    SyntheticKeys::typeText(QStringLiteral("x"));  // the unbound typing still goes to the front
    ASSERT_TRUE(other->waitForLine(QStringLiteral("text x")));
    EXPECT_EQ(fieldText(*other), QStringLiteral("x"));
    EXPECT_EQ(fieldText(*meant), QStringLiteral("ab"));
}

TEST(DesktopInput, PasteInsertsTheTakeAndThePreviousClipboardComesBack) {
    auto helper = focusedHelper({"--title", "Paste Target", "--line-edit", ""});
    helper->send("clip-set before the take");
    ASSERT_TRUE(helper->waitForLine("clip-set"));
    const QString before = clipboardOf(*helper);
    ASSERT_TRUE(before.startsWith("clip before the take 24x16:")) << before.toStdString();
    RunLoop::spinUntil([] { return Pasteboard::general().string() == QStringLiteral("before the take"); }, 10);

    EXPECT_TRUE(Paster::paste(QStringLiteral("dictated words"), true, Pasteboard::general(), false));
    EXPECT_TRUE(helper->waitForLine("text dictated words"));
    // The restore comes a moment after the paste, later on a loaded machine.
    QString now;
    EXPECT_TRUE(desktop::waitUntil([&] { return (now = clipboardOf(*helper)) == before; })) << now.toStdString();
}

TEST(DesktopInput, WithoutTrustBothTapsDropWithinAboutTwoSecondsOnce) {
    auto helper = focusedHelper({"--title", "Trust Target", "--line-edit", ""});
    Hotkey hotkey;
    HotkeyMonitor monitor;
    ASSERT_TRUE(hotkey.install());
    ASSERT_TRUE(monitor.start());
    int dropped = 0;
    auto token = NotificationCenter::shared().addObserver(eventTapsDropped(), [&](const Notification&) { ++dropped; });
    const QString line = QStringLiteral("hotkey: Accessibility no longer covers this process — dropped 2 tap(s)");
    const int linesBefore = logCount(line);

    Accessibility::setTrustCheck([] { return false; });
    EXPECT_TRUE(desktop::waitUntil([&] { return !hotkey.isActive() && !monitor.isActive(); }, 10));
    EXPECT_TRUE(desktop::waitUntil([&] { return dropped == 1; }, 10));
    RunLoop::spin(2.5);  // a later check finds nothing to drop
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(logCount(line) - linesBefore, 1);
    EXPECT_EQ(sharedEventTapThread().installedCount(), 0u);

    // The grab is gone: the shortcut reaches the window; with trust back the
    // owners install again.
    desktop::pressKey("r", {"Alt_L", "Shift_L"});
    EXPECT_TRUE(helper->waitForLine("text R"));
    Accessibility::setTrustCheck({});
    EXPECT_TRUE(hotkey.install());
    EXPECT_TRUE(monitor.start());
    EXPECT_EQ(sharedEventTapThread().installedCount(), 2u);
}

namespace {

// Whether `pid` descends from `ancestor` (the bed reaps what its session starts).
bool descendsFrom(pid_t pid, pid_t ancestor) {
    for (int hops = 0; pid > 1 && hops < 64; ++hops) {
        if (pid == ancestor) return true;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return false;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2) return false;
        pid = fields[1].toInt();
    }
    return pid == ancestor;
}

// The accessibility bus of this test's own desktop.
std::optional<pid_t> accessibilityBus() {
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        QFile cmdline(proc.filePath(entry) + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly)) continue;
        const QByteArray args = cmdline.readAll();
        if (args.startsWith("dbus-daemon") || args.contains("/dbus-daemon"))
            if (args.contains("accessibility.conf") && descendsFrom(pid, ::getppid())) return pid;
    }
    return std::nullopt;
}

}  // namespace

// Trust ends with the accessibility bus: the event-tap thread, told by the
// connection it holds to the bus, checks again at once when the bus goes.
// The desktop's launcher may start a new bus when asked: then the taps stay
// and the thread watches the new bus; else both taps drop.
TEST(DesktopInput, WhenTheAccessibilityBusGoesTrustIsCheckedAgainAtOnce) {
    Hotkey hotkey;
    HotkeyMonitor monitor;
    ASSERT_TRUE(hotkey.install());
    ASSERT_TRUE(monitor.start());
    // The thread's first check, and with it its hold on the bus, comes
    // within two seconds of the taps.
    const QString held = QStringLiteral("hotkey: watching the accessibility bus for its end");
    ASSERT_TRUE(desktop::waitUntil([&] { return logCount(held) > 0; }, 10));
    const auto bus = accessibilityBus();
    ASSERT_TRUE(bus) << "no accessibility bus on this desktop";
    ASSERT_TRUE(hotkey.isActive() && monitor.isActive());
    ASSERT_EQ(::kill(*bus, SIGKILL), 0);
    ASSERT_TRUE(
        desktop::waitUntil([&] { return logCount(held) >= 2 || (!hotkey.isActive() && !monitor.isActive()); }, 10))
        << "the bus's end was not noticed";
    if (hotkey.isActive()) {
        EXPECT_TRUE(monitor.isActive());
        EXPECT_TRUE(Accessibility::isProcessTrusted());
        const auto again = accessibilityBus();
        ASSERT_TRUE(again);
        EXPECT_NE(*again, *bus);
    } else {
        EXPECT_FALSE(monitor.isActive());
        EXPECT_EQ(sharedEventTapThread().installedCount(), 0u);
    }
}
