// The Settings window without a desktop: deep links, tab selection, the edit
// loop (one coherent value, nothing echoed while refreshing, fields it does
// not show carried unchanged), the highlight picker, the gesture hint and the
// login item's entry file.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "platform/desktop/Appearance.h"
#include "platform/desktop/LoginItem.h"
#include "widgets/SegmentedControl.h"
#include "widgets/SettingsSwitch.h"
#include "windows/settings/ConnectionsPane.h"
#include "windows/settings/HighlightPicker.h"
#include "windows/settings/SettingsWindow.h"

namespace {

using Link = std::optional<std::pair<QString, std::optional<QString>>>;

// An empty result means that the address is not a settings link at all. A pair without a second
// value names a tab and no connection.
TEST(SettingsDeepLink, ParsesTabAndConnection) {
    struct Case {
        const char* url;
        Link expected;
    };
    const Case cases[] = {
        {"quorline://settings/connections/obsidian", std::make_pair(QString("connections"), QString("obsidian"))},
        {"quorline://settings/languages", std::make_pair(QString("languages"), std::nullopt)},
        {"QUORLINE://SETTINGS/Read%20Aloud", std::make_pair(QString("Read Aloud"), std::nullopt)},
        {"quorline://settings", std::make_pair(QString("General"), std::nullopt)},
        {"quorline://settings/", std::make_pair(QString("General"), std::nullopt)},
        {"quorline://settings/Connections/Obsidian/extra", std::make_pair(QString("Connections"), QString("obsidian"))},
        {"quorline://connect", std::nullopt},
        {"obsidian://settings/connections", std::nullopt},
        {"quorline:settings", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(SettingsWindow::deepLink(QString::fromUtf8(c.url)), c.expected) << c.url;
}

// Records each Prefs value the window reports, so a test can tell an edit, which adds an entry,
// from a refresh, which must add none. The login item is answered by a stub, so the machine's own
// setting has no influence.
class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.loginItemEnabled = [] { return false; };
        window.onChange = [this](const Prefs& p) { reported.push_back(p); };
    }
    template <class T>
    T* find(const char* name) {
        // Finds a control by object name and type together; the result is null when either does
        // not match.
        return window.findChild<T*>(QString::fromLatin1(name));
    }
    SettingsWindow window;
    std::vector<Prefs> reported;
};

TEST_F(SettingsWindowTest, SelectMatchesIdsWithoutCaseAndSkipsTheSeparator) {
    struct Case {
        const char* tab;
        const char* pane;
        int row;
    };
    // "connected apps" is not the pane's id but still leads to "Connections". The rows count the
    // separator too, so Permissions is row 7 although Vocabulary is row 5.
    const Case cases[] = {{"connected apps", "Connections", 4},
                          {"CONNECTIONS", "Connections", 4},
                          {"read aloud", "Read Aloud", 3},
                          {"Vocabulary", "Vocabulary", 5},
                          {"permissions", "Permissions", 7}};
    for (const Case& c : cases) {
        window.select(QString::fromLatin1(c.tab));
        EXPECT_EQ(window.currentTabID, QString::fromLatin1(c.pane)) << c.tab;
        EXPECT_EQ(window.sidebarList()->currentRow(), c.row) << c.tab;
    }
    // An unknown name leaves the selection alone, so the pane of the last case above is still the
    // current one.
    window.select(QStringLiteral("Nowhere"));
    EXPECT_EQ(window.currentTabID, QStringLiteral("Permissions"));
    EXPECT_FALSE(window.sidebarList()->item(6)->flags() & Qt::ItemIsSelectable);
}

// In either appearance every pane row of the sidebar shows its symbol and a
// title that stands out from the sidebar's background.
TEST(SettingsSidebar, EveryRowShowsItsSymbolAndAReadableTitleInBothAppearances) {
    for (bool dark : {false, true}) {
        Appearance::setApplicationAppearance(dark);
        SettingsWindow window;
        window.select(QStringLiteral("General"));
        window.show();
        QCoreApplication::processEvents();
        QImage image(window.size(), QImage::Format_ARGB32);
        window.render(&image);
        QListWidget* sidebar = window.sidebarList();
        // The background is sampled four pixels in from the sidebar's lower right corner, away
        // from the symbols and titles, so the same code measures both appearances.
        const QColor ground =
            image.pixelColor(sidebar->mapTo(&window, QPoint(sidebar->width() - 4, sidebar->height() - 4)));
        for (int row = 1; row < sidebar->count(); ++row) {
            QListWidgetItem* item = sidebar->item(row);
            // The separator has neither symbol nor title to count.
            if (!(item->flags() & Qt::ItemIsSelectable)) continue;
            // Item rectangles are relative to the list's viewport and have to be mapped to the
            // window, whose picture is being read.
            const QRect rect(sidebar->viewport()->mapTo(&window, sidebar->visualItemRect(item).topLeft()),
                             sidebar->visualItemRect(item).size());
            // Pixels far from the background: the symbol at the left, then the title.
            int symbol = 0, title = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    // Lightness runs from 0 to 255, and the absolute difference serves light text
                    // on dark as well as dark on light. On a background of 30, a pixel of 130
                    // differs by 100 and counts, while one of 110 differs by 80 and does not.
                    const bool inked = std::abs(image.pixelColor(x, y).lightness() - ground.lightness()) > 90;
                    if (!inked) continue;
                    // The first 22 pixels of a row count as the symbol's column and the rest as
                    // the title, so neither can make up for the other.
                    if (x < rect.left() + 22) ++symbol;
                    else ++title;
                }
            const std::string what = (dark ? "dark " : "light ") + item->text().toStdString();
            EXPECT_GT(symbol, 4) << what << ": no symbol";
            EXPECT_GT(title, 20) << what << ": the title does not stand out";
        }
    }
    // The appearance applies to the whole application, so the override is taken off for the tests
    // that follow.
    Appearance::setApplicationAppearance(std::nullopt);
}

// A vocabulary entry reads in both appearances: its word stands out from its
// row, and on the selected row the placeholder stands out from the selection.
// Screenshots: ql-vocabulary-{light,dark}.png in the temporary folder.
TEST(SettingsVocabulary, EntriesAndPlaceholdersReadInBothAppearances) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::setApplicationAppearance(dark);
        SettingsWindow window;
        Prefs prefs;
        // Only the word is filled in, so the entry's other fields are empty and show their
        // placeholders.
        prefs.vocabularyEntries = {VocabEntry{QStringLiteral("Quorline"), QString(), QString()}};
        window.refresh(prefs);
        window.select(QStringLiteral("Vocabulary"));
        window.show();
        QCoreApplication::processEvents();
        // Pixels of a field far in lightness from the row's ground beside the text.
        auto inked = [&](const char* name, int apart) {
            auto* field = window.findChild<QLineEdit*>(QString::fromLatin1(name));
            EXPECT_TRUE(field);
            // EXPECT_TRUE carries on after a failure, and ASSERT_TRUE cannot be used in a lambda
            // that returns a number, so the null case has to leave by hand.
            if (!field) return 0;
            QImage image(window.size(), QImage::Format_ARGB32);
            window.render(&image);
            const QRect rect(field->mapTo(&window, QPoint(0, 0)), field->size());
            // Taken from the field's right end, while only the left half is counted, so the sample
            // stays clear of short text. Reading it anew on each call also follows the change of
            // background when the row is selected.
            const QColor ground = image.pixelColor(rect.right() - 2, rect.center().y());
            int count = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x < rect.left() + rect.width() / 2; ++x)
                    if (std::abs(image.pixelColor(x, y).lightness() - ground.lightness()) > apart) ++count;
            return count;
        };
        EXPECT_GT(inked("settings-vocab-term-0", 90), 20) << "the word does not stand out";
        window.findChild<QTableWidget*>(QStringLiteral("settings-vocabulary"))->selectRow(0);
        // Lets the selection take effect before the fields are rendered again.
        QCoreApplication::processEvents();
        EXPECT_GT(inked("settings-vocab-term-0", 90), 20) << "the selected word does not stand out";
        // The placeholder is held to a smaller difference than the entered word, 60 instead of 90.
        EXPECT_GT(inked("settings-vocab-say-0", 60), 20) << "the placeholder does not stand out from the selection";
        QImage shot(window.size(), QImage::Format_ARGB32);
        window.render(&shot);
        shot.save(QDir::tempPath() + QStringLiteral("/ql-vocabulary-%1.png").arg(dark ? "dark" : "light"));
    }
    Appearance::setApplicationAppearance(false);
}

TEST_F(SettingsWindowTest, AnEditReportsTheWholeValueAndRefreshEchoesNothing) {
    // Values are set in fields that the test never edits, panelFrame among them, so comparing the
    // whole Prefs later shows up any field that was dropped or reset on the way.
    Prefs pushed;
    pushed.panelFrame = QStringLiteral("{{1, 2}, {300, 400}}");
    pushed.textScale = 1.3;
    pushed.hasSeenWelcome = true;
    pushed.speed = 1.5;
    pushed.workingIndicator = HaloWorkingStyle::off;
    pushed.highlightColor = QStringLiteral("plaid");
    window.refresh(pushed);
    // Filling the controls from code can fire the same signals as a click, and none of that may be
    // reported as an edit.
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(find<QComboBox>("settings-speed")->currentText(), QStringLiteral("1.5x"));
    // The popup depends on the halo switch and not on the style chosen in it: with the style set
    // to off it stays enabled, and it is greyed once the halo itself is switched off at the end.
    EXPECT_EQ(window.workingPopupState().index, 2);
    EXPECT_TRUE(window.workingPopupState().enabled);

    find<SettingsSwitch>("settings-clipboard")->click();
    ASSERT_EQ(reported.size(), 1u);
    Prefs expected = pushed;
    expected.keepTranscriptOnClipboard = true;
    // An unknown highlight shows (and so reports) the default preset.
    expected.highlightColor = QStringLiteral("green");
    EXPECT_EQ(reported.back(), expected);

    // Edits accumulate: the next one starts from the last result.
    find<SegmentedControl>("settings-mode")->segment(1)->click();
    ASSERT_EQ(reported.size(), 2u);
    expected.toggleDictation = true;
    EXPECT_EQ(reported.back(), expected);

    find<SettingsSwitch>("settings-halo")->click();
    EXPECT_FALSE(reported.back().halo);
    EXPECT_FALSE(window.workingPopupState().enabled);
}

// Greyed update controls say why beside them (a disabled control shows no
// tooltip); an updater that can update leaves the status line to it.
TEST_F(SettingsWindowTest, GreyedUpdateControlsSayWhy) {
    // Availability is asked for again on refresh(), so one window can go from greyed to enabled
    // controls within the test.
    for (const bool available : {false, true}) {
        window.services.updates.isAvailable = [available] { return available; };
        window.refresh(Prefs{});
        EXPECT_EQ(find<QPushButton>("settings-check-now")->isEnabled(), available);
        EXPECT_EQ(find<QLabel>("settings-check-status")->text(),
                  available ? QString() : L("This build carries no update key, so it cannot update itself."));
    }
}

TEST_F(SettingsWindowTest, ASpeedOutsideTheChoicesSurvivesAnotherEdit) {
    Prefs pushed;
    pushed.speed = 1.05;
    window.refresh(pushed);
    // An index of -1 means that no choice is selected. If the window took the speed from the box
    // when another control is edited, 1.05 would be lost.
    EXPECT_EQ(find<QComboBox>("settings-speed")->currentIndex(), -1);
    find<SettingsSwitch>("settings-fillers")->click();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_DOUBLE_EQ(reported.back().speed, 1.05);
    EXPECT_FALSE(reported.back().removeFillers);
}

TEST_F(SettingsWindowTest, HighlightPickerMarksOneSwatchAndMapsTheWell) {
    HighlightPicker picker;
    int changes = 0;
    picker.onChange = [&] { ++changes; };
    // An unknown name falls back to green, and setting the value from code does not call onChange.
    picker.set(QStringLiteral("plaid"));
    EXPECT_EQ(picker.stored(), QStringLiteral("green"));
    EXPECT_EQ(changes, 0);
    picker.swatches()[4]->click();  // blue
    EXPECT_EQ(picker.stored(), QStringLiteral("blue"));
    EXPECT_EQ(changes, 1);
    int selected = 0;
    // Each isSelected() adds 0 or 1, so the sum is the number of marked swatches.
    for (auto* s : picker.swatches()) selected += s->isSelected();
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(picker.swatches()[4]->isSelected());
    // A well colour equal to a preset reports the preset; the same again is no change.
    picker.wellChanged(ReadingHighlight::presets()[1].color);
    EXPECT_EQ(picker.stored(), QStringLiteral("yellow"));
    picker.wellChanged(ReadingHighlight::presets()[1].color);
    // Two changes in all: the click on blue and the first yellow.
    EXPECT_EQ(changes, 2);
    // The three bytes 0x12, 0x34 and 0x56 become "#123456". The colour equals no preset, so it is
    // stored as hex and every swatch loses its mark.
    picker.wellChanged(RGBAColor::bytes(0x12, 0x34, 0x56));
    EXPECT_EQ(picker.stored(), QStringLiteral("#123456"));
    for (auto* s : picker.swatches()) EXPECT_FALSE(s->isSelected());
    EXPECT_EQ(HighlightPicker::name(QStringLiteral("#123456")), QStringLiteral("Custom colour"));
}

// Starts from the default Prefs and changes one setting at a time. separateShortcuts decides the
// reading half of the sentence and toggleDictation the dictating half, so each step should alter
// its own half alone.
TEST(SettingsGestureHint, FollowsTheShortcutSettings) {
    Prefs p;
    EXPECT_EQ(SettingsWindow::gestureHintText(p), QStringLiteral("Hold Right Alt to dictate · Alt+Shift+R to read"));
    p.separateShortcuts = false;
    EXPECT_EQ(SettingsWindow::gestureHintText(p), QStringLiteral("Hold Right Alt to dictate · double-tap to read"));
    p.toggleDictation = true;
    EXPECT_EQ(SettingsWindow::gestureHintText(p),
              QStringLiteral("Press Right Alt to start dictating · double-tap to read"));
}

TEST(LoginItemEntry, QuotesTheProgramAndReadsTheStateBackFromTheFile) {
    // A plain path is written as it is. A space or a special character calls for double quotes,
    // inside which $ and " each take a backslash. A percent sign is doubled, since a single one
    // begins a field code in an Exec line, and needs no quotes: /opt/100%/q becomes /opt/100%%/q.
    EXPECT_EQ(LoginItem::execValue("/usr/bin/quorline"), "/usr/bin/quorline");
    EXPECT_EQ(LoginItem::execValue("/opt/My Apps/quorline"), "\"/opt/My Apps/quorline\"");
    EXPECT_EQ(LoginItem::execValue("/opt/a$b\"c/q"), "\"/opt/a\\$b\\\"c/q\"");
    EXPECT_EQ(LoginItem::execValue("/opt/100%/q"), "/opt/100%%/q");

    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // The entry is written below XDG_CONFIG_HOME, so the variable points to a temporary folder
    // during the test and the user's own autostart folder is left alone.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::notRegistered);
    ASSERT_TRUE(LoginItem::setEnabled(true).isEmpty());
    EXPECT_TRUE(LoginItem::entryPath().startsWith(config.path() + "/autostart/"));
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::enabled);
    // Switched off by another tool through the standard key.
    QFile file(LoginItem::entryPath());
    // Appending leaves the rest of the entry as setEnabled(true) wrote it. Hidden=true makes a
    // desktop entry count as deleted, so status() has to look inside the file and not merely find
    // it there.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::notRegistered);
    // Switching off has to remove the file even though the entry already reads as not registered.
    ASSERT_TRUE(LoginItem::setEnabled(false).isEmpty());
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));
    EXPECT_TRUE(LoginItem::setEnabled(false).isEmpty());  // already off
    qputenv("XDG_CONFIG_HOME", saved);
}

}  // namespace

#include "selfcheck/UnitTests.h"

namespace {

// The window's own self-check groups, run alone with the Qt of this program.
TEST(SettingsSelfChecks, LayoutHaloAndVocabularyGroupsPass) {
    // Checks the names first, so a group that has been renamed or is not linked in fails by its
    // name before anything runs.
    for (const char* group : {"settingsLayout", "haloWorking", "vocabularyAdd", "vocabularyCommitsOnEndEditing"})
        ASSERT_TRUE(UnitTests::isRegistered(QString::fromLatin1(group))) << group;
    // The failure counter may already hold failures from earlier runs in this program, so the
    // result is compared with its value beforehand.
    const int before = UnitTests::failures();
    UnitTests::runOrder({"settingsLayout", "haloWorking", "vocabularyAdd", "vocabularyCommitsOnEndEditing"});
    EXPECT_EQ(UnitTests::failures(), before);
    EXPECT_GT(UnitTests::passes(), 30);
}

}  // namespace

namespace {

TEST_F(SettingsWindowTest, TheConnectionsListIsReadAgainWhenShownAndASetupPageIsTitledWithItsApplication) {
    int lookups = 0;
    // Counts the lookups, which shows when the list is read, and reports a single application as
    // installed, so the result does not depend on the machine.
    window.connections->appURL = [&lookups](const QString& bundleId) -> std::optional<QString> {
        ++lookups;
        if (bundleId == QLatin1String("org.zotero.zotero")) return QStringLiteral("/opt/apps/org.zotero.Zotero.desktop");
        return std::nullopt;
    };
    // The window has to be on another tab first, so that choosing Connections really brings it
    // into view. The count is taken after this step to leave out any lookups made until then.
    window.select(QStringLiteral("General"));
    const int before = lookups;
    window.select(QStringLiteral("Connections"));
    EXPECT_GT(lookups, before) << "the list was not read again when its tab came into view";

    // Opens the tab together with one connection, named by its id, which leads to that
    // application's setup page instead of the list.
    window.open(QStringLiteral("Connections"), QStringLiteral("zotero"));
    QWidget* page = find<QWidget>("settings-page-connection-setup");
    ASSERT_TRUE(page);
    bool titled = false;
    // The title may be in any label of the page, so all of them are compared.
    for (const QLabel* label : page->findChildren<QLabel*>()) titled = titled || label->text() == "Set up Zotero";
    EXPECT_TRUE(titled);
}

}  // namespace
