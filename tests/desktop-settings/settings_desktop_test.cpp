// The Settings window on a real desktop, wired as the application wires it
// (every edit saved to the test home's settings file, the login switch
// registering the autostart entry): reading speed, highlight colour, working
// indicator, the voice key and a vocabulary word are changed with XTest clicks
// and keys; each
// change rewrites exactly its own key; a new window shows them all.
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

#include "core/PrefsStore.h"
#include "desktop/Desktop.h"
#include "platform/desktop/LoginItem.h"
#include "platform/queues/RunLoop.h"
#include "widgets/SettingsSwitch.h"
#include "windows/settings/HighlightPicker.h"
#include "windows/settings/SettingsWindow.h"
#include "windows/shortcuts/ShortcutRecorder.h"

namespace {

// A file that cannot be opened reads as an empty object. Text that is not valid JSON gives a
// discarded value instead of an exception, so is_object() is false for it.
nlohmann::json savedConfig() {
    QFile file(PrefsStore::path());
    if (!file.open(QIODevice::ReadOnly)) return nlohmann::json::object();
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
}

// The keys whose values differ between two saved files.
std::vector<std::string> changedKeys(const nlohmann::json& before, const nlohmann::json& after) {
    std::vector<std::string> keys;
    // Finds added and altered keys. contains() is asked first because operator[] on a const object
    // must not be given a missing key. From {"speed": 1.0} to {"speed": 1.1, "voice": "x"} this
    // lists speed and voice.
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()) || before[it.key()] != it.value()) keys.push_back(it.key());
    // The second pass finds keys that were dropped, which a walk over the new file cannot see.
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key())) keys.push_back(it.key());
    return keys;
}

// Clicks the screen position of the widget's centre, so the widget must be laid out and uncovered
// at that moment.
void clickOn(QWidget* w) {
    const QPoint p = w->mapToGlobal(w->rect().center());
    desktop::click(p.x(), p.y());
}

// Opens a pop-up with a click and chooses the item below the current one.
void pickNextItem(QComboBox* popup) {
    clickOn(popup);
    // The keys go to whatever has the focus, so the list must be open first. A failed assertion
    // leaves only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(desktop::waitUntil([&] { return popup->view()->isVisible(); }));
    desktop::pressKey(QStringLiteral("Down"));
    desktop::pressKey(QStringLiteral("Return"));
}

// Opens Settings windows that save to and load from the real preferences file, and compares that
// file before and after each edit.
class SettingsOnDesktop : public ::testing::Test {
protected:
    // What the application does with its Settings window.
    std::unique_ptr<SettingsWindow> openWindow() {
        auto window = std::make_unique<SettingsWindow>();
        // The callback keeps a plain pointer because the unique_ptr is moved out to the caller.
        // The window owns the callback, so the pointer is good for as long as the callback exists.
        SettingsWindow* w = window.get();
        window->onChange = [](const Prefs& prefs) { PrefsStore::save(prefs); };
        window->onLoginToggle = [w](bool on) {
            // An empty string means success. The switch is synced either way, so after a failure
            // it shows the real state and not the click.
            const QString error = LoginItem::setEnabled(on);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            w->syncLoginState();
        };
        window->refresh(PrefsStore::load());
        window->show();
        // These are EXPECT and not ASSERT because a fatal assertion needs a function that returns
        // void. The window must be active before a test types, or the keys would go elsewhere.
        EXPECT_TRUE(desktop::waitForWindow(window->windowTitle()).has_value());
        EXPECT_TRUE(desktop::waitUntil([w] { return w->isActiveWindow(); }));
        return window;
    }

    // Clicks the sidebar row of a pane.
    void clickTab(SettingsWindow& window, const QString& tab) {
        QListWidget* list = window.sidebarList();
        for (int row = 0; row < list->count(); ++row) {
            // Rows are matched by the identifier stored in UserRole, not by their visible text.
            if (list->item(row)->data(Qt::UserRole).toString() != tab) continue;
            // visualItemRect is in the viewport's coordinates, so the viewport does the mapping,
            // not the list around it.
            const QPoint p = list->viewport()->mapToGlobal(list->visualItemRect(list->item(row)).center());
            desktop::click(p.x(), p.y());
            ASSERT_TRUE(desktop::waitUntil([&] { return window.currentTabID == tab; })) << tab.toStdString();
            return;
        }
        FAIL() << "no sidebar row " << tab.toStdString();
    }

    // Waits until the settings file changed, then checks that exactly `key` did.
    nlohmann::json expectOnlyChange(const nlohmann::json& before, const std::string& key) {
        // Holds the last file read by the poll, so the check below and the caller see the same
        // content the wait ended on.
        nlohmann::json after;
        EXPECT_TRUE(desktop::waitUntil([&] {
            after = savedConfig();
            return !changedKeys(before, after).empty();
        })) << "nothing saved for "
            << key;
        const std::vector<std::string> keys = changedKeys(before, after);
        // Comparing the whole list also fails when a second key changed along with the expected
        // one. The returned content is the baseline for the caller's next edit.
        EXPECT_EQ(keys, std::vector<std::string>{key});
        return after;
    }
};

TEST_F(SettingsOnDesktop, EachEditSavesItsOwnKeyAndAReopenedWindowShowsIt) {
    // Writes the loaded preferences out first, so that the first edit is compared with a complete
    // file and not with a missing one, where each key would count as changed.
    PrefsStore::save(PrefsStore::load());
    nlohmann::json config = savedConfig();
    ASSERT_TRUE(config.is_object());
    // The later 1.1 depends on this start: the pop-up is moved one item down from 1.0.
    ASSERT_DOUBLE_EQ(config["speed"].get<double>(), 1.0);
    // Declared outside the block because it is compared after the first window is gone.
    KeyCombo voiceKey;
    {
        auto window = openWindow();
        clickTab(*window, QStringLiteral("Read Aloud"));
        auto* speed = window->findChild<QComboBox*>(QStringLiteral("settings-speed"));
        ASSERT_TRUE(speed);
        ASSERT_NO_FATAL_FAILURE(pickNextItem(speed));
        config = expectOnlyChange(config, "speed");
        EXPECT_NEAR(config["speed"].get<double>(), 1.1, 1e-9);

        auto* blue = window->findChild<HighlightPicker::SwatchButton*>(QStringLiteral("settings-swatch-blue"));
        ASSERT_TRUE(blue);
        clickOn(blue);
        config = expectOnlyChange(config, "highlightColor");
        EXPECT_EQ(config["highlightColor"], "blue");

        clickTab(*window, QStringLiteral("Dictation"));
        auto* working = window->findChild<QComboBox*>(QStringLiteral("settings-working"));
        ASSERT_TRUE(working);
        ASSERT_NO_FATAL_FAILURE(pickNextItem(working));
        config = expectOnlyChange(config, "workingIndicator");
        EXPECT_EQ(config["workingIndicator"], "sweep");

        // The voice key: a click opens the recorder, holding Right Ctrl saves it.
        auto* voice = window->findChild<ShortcutRecorder*>(QStringLiteral("voiceKeyRecorder"));
        ASSERT_TRUE(voice);
        clickOn(voice);
        ASSERT_TRUE(desktop::waitUntil([&] { return voice->isRecording() && voice->popover()->isVisible(); }));
        // The key stays down until the recorder reports the combination saved, and is released
        // only then. The recorder can be null, so it is tested before its status is read, in the
        // failure message too.
        desktop::keyDown(QStringLiteral("Control_R"));
        ASSERT_TRUE(desktop::waitUntil([&] {
            return voice->recorder() && voice->recorder()->status().kind == ShortcutPopover::Status::Kind::saved;
        })) << (voice->recorder() ? voice->recorder()->statusText().toStdString() : std::string("closed"));
        desktop::keyUp(QStringLiteral("Control_R"));
        config = expectOnlyChange(config, "voiceKey");
        voiceKey = voice->combo();
        EXPECT_NE(voiceKey, KeyCombo::defaultVoice());
        // The next click goes to the sidebar, so the recorder has to be finished first.
        ASSERT_TRUE(desktop::waitUntil([&] { return !voice->isRecording(); }, 10));

        clickTab(*window, QStringLiteral("Vocabulary"));
        auto* plus = window->findChild<QPushButton*>(QStringLiteral("settings-vocab-add"));
        ASSERT_TRUE(plus);
        clickOn(plus);
        ASSERT_TRUE(desktop::waitUntil([&] {
            // Looked up anew on each poll, since the row's field may not exist until the click has
            // been handled.
            QLineEdit* field = window->vocabField(0, 0);
            return field && field->hasFocus();
        }));
        // The empty row is not saved.
        RunLoop::spin(0.2);
        // The short wait gives an unwanted save time to reach the file before it is compared.
        EXPECT_EQ(savedConfig(), config);
        desktop::typeText(QStringLiteral("Scranton"));
        // Tab moves the focus out of the field, which ends the edit of the word.
        desktop::pressKey(QStringLiteral("Tab"));
        config = expectOnlyChange(config, "vocabularyEntries");
        EXPECT_EQ(config["vocabularyEntries"],
                  nlohmann::json::parse(R"([{"term": "Scranton", "say": "", "lang": ""}])"));
        window->closeWindow();
    }

    // This window is filled from the file alone; nothing is handed over from the first one.
    auto reopened = openWindow();
    auto* speed = reopened->findChild<QComboBox*>(QStringLiteral("settings-speed"));
    EXPECT_EQ(speed->currentText(), QStringLiteral("1.1x"));
    auto* blue = reopened->findChild<HighlightPicker::SwatchButton*>(QStringLiteral("settings-swatch-blue"));
    EXPECT_TRUE(blue->isSelected());
    // Index 1 is the second item, the one chosen above with a single Down and saved as sweep.
    EXPECT_EQ(reopened->workingPopupState().index, 1);
    EXPECT_EQ(reopened->findChild<ShortcutRecorder*>(QStringLiteral("voiceKeyRecorder"))->combo(), voiceKey);
    ASSERT_TRUE(reopened->vocabField(0, 0));
    EXPECT_EQ(reopened->vocabField(0, 0)->text(), QStringLiteral("Scranton"));
    // Opening and closing saved nothing.
    reopened->closeWindow();
    EXPECT_EQ(savedConfig(), config);
}

TEST_F(SettingsOnDesktop, TheLoginSwitchWritesAndRemovesTheAutostartEntry) {
    const QString entry = LoginItem::entryPath();
    // Stops before any click if the entry would lie outside the configuration folder set in the
    // environment.
    ASSERT_TRUE(entry.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/")) << entry.toStdString();
    // With no entry at the start, its appearance shows that the click wrote it.
    ASSERT_FALSE(QFileInfo::exists(entry));
    auto window = openWindow();
    auto* login = window->findChild<SettingsSwitch*>(QStringLiteral("settings-login"));
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->isChecked());
    clickOn(login);
    ASSERT_TRUE(desktop::waitUntil([&] { return QFileInfo::exists(entry); }));
    EXPECT_TRUE(login->isChecked());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The newline before Exec= ties the match to the start of a line, so a key such as TryExec=
    // does not pass for it.
    EXPECT_TRUE(
        text.contains(QStringLiteral("\nExec=") + LoginItem::execValue(QCoreApplication::applicationFilePath())));
    file.close();

    clickOn(login);
    ASSERT_TRUE(desktop::waitUntil([&] { return !QFileInfo::exists(entry); }));
    EXPECT_FALSE(login->isChecked());

    // The switch shows the file, not what was last clicked.
    ASSERT_TRUE(LoginItem::setEnabled(true).isEmpty());
    // The entry was written without going through the window, so the switch learns of it only by
    // this call; the same holds for the removal below.
    window->syncLoginState();
    EXPECT_TRUE(login->isChecked());
    QFile::remove(entry);
    window->syncLoginState();
    EXPECT_FALSE(login->isChecked());
}

}  // namespace
