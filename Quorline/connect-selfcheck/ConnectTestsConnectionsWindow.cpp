// Connections suite: the pane inside the real Settings window — tabs, setup
// pages and deep links, its width in every language, and scrolling a long
// list.
#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "connect-selfcheck/ConnectTestsConnectionsGroups.h"
#include "connect/ConnectStore.h"
#include "core/L10n.h"
#include "selfcheck/UnitTests.h"
#include "shell/app/SettingsServices.h"
#include "widgets/UiFonts.h"
#include "windows/settings/ConnectionsPane.h"
#include "windows/settings/SettingsWindow.h"

using UnitTests::check;

namespace ConnectTestsConnections {

namespace {

// Returned by the hooked appURL, where having a location is what makes Obsidian count as
// installed.
const QString obsidianLocation = QStringLiteral("/Applications/Obsidian.app");

// The pane of a check talks to nothing outside it: no browser or application
// is opened and the shared server is not pre-approved.
void hook(SettingsWindow& window, const std::shared_ptr<ConnectStore>& store, bool obsidianInstalled) {
    // The lambda holds its own shared_ptr, so the store stays alive for as long as the window
    // keeps the hook.
    window.connections->store = [store] { return store; };
    window.connections->openURL = [](const QString&) {};
    window.connections->launch = [](const QString&) {};
    window.connections->preapprove = [](const ConnectCatalogEntry&) {};
    // The flag is captured by value because the hook is called long after this function has
    // returned. An empty answer means that the app is not installed.
    window.connections->appURL = [obsidianInstalled](const QString& id) -> std::optional<QString> {
        if (obsidianInstalled && id == "md.obsidian") return obsidianLocation;
        return std::nullopt;
    };
}

// An id without a row clicks nothing and reports nothing; the check that follows notices it. The
// loop goes on after the click, so a click must not rebuild pane.rows.
void press(ConnectionsPane& pane, const QString& id) {
    for (const auto& row : pane.rows)
        if (row->entry && row->entry->id == id) row->button->click();
}

// The width the window needs with the shown page: its fixed width, or more
// when the sidebar and the page's content need more.
int fittingWidth(SettingsWindow& window) {
    // Brings the layout up to date first, since the windows measured here are never shown and the
    // size hints could otherwise be old.
    window.layout()->activate();
    int content = 0;
    if (auto* container = window.findChild<QWidget*>(QStringLiteral("settings-pane-container")))
        for (auto* area : container->findChildren<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly))
            if (!area->isHidden() && area->widget()) content = area->widget()->minimumSizeHint().width();
    const auto* side = window.findChild<QWidget*>(QStringLiteral("settings-sidebar-panel"));
    // For example, with a minimum of 700 and a sidebar of 200, a content width of 450 gives 700,
    // while 560 gives 760. With no visible page the content counts as 0.
    return std::max(window.minimumWidth(), (side ? side->width() : 0) + content);
}

// Turns a parsed link into one comparable text: "nil" for a refused URL, and "-" where the link
// names a tab but no row.
QString rendered(const QString& url) {
    const auto link = SettingsWindow::deepLink(url);
    if (!link) return QStringLiteral("nil");
    return link->first + "/" + link->second.value_or(QStringLiteral("-"));
}

}  // namespace

void window() {
    SettingsWindow window;
    SettingsServices::wireShell(window.services);
    window.select("Connections");
    const auto first = window.currentTabID;
    // Moves away first, so that the next select really has to change the tab and cannot pass by
    // staying where it was.
    window.select("General");
    window.select("Connected Apps");
    check("connections: one Connections pane; an old “Connected Apps” instruction lands on it",
          first == QStringLiteral("Connections") && window.currentTabID == QStringLiteral("Connections"));

    const QString dir = tempDir();
    auto store = std::make_shared<ConnectStore>(dir + "/state.json");
    hook(window, store, true);
    window.connections->reload();
    press(*window.connections, "obsidian");
    check("connections: Obsidian setup navigates inside Settings with Connections still selected",
          window.currentConnectionSetupID == QStringLiteral("obsidian") &&
              window.currentTabID == QStringLiteral("Connections"));
    // Selecting the tab that is already current must still have an effect: it closes the setup
    // page and clears currentConnectionSetupID.
    window.select("Connections");
    check("connections: returning to Connections restores the list", !window.currentConnectionSetupID);
    window.select("General");
    // The tab name is in lower case here, as a link would give it, and capitalised in the later
    // calls. Both have to land on the same tab.
    window.open("connections", QStringLiteral("obsidian"));
    check("connections: a link to Obsidian, not connected, opens its setup page",
          window.currentTabID == QStringLiteral("Connections") &&
              window.currentConnectionSetupID == QStringLiteral("obsidian"));

    // The pane is not reloaded between the new grant and the next open, so the choice between list
    // and setup page has to follow the store as it is at that moment.
    std::optional<QString> token;
    for (const auto& row : ConnectCatalogEntry::all())
        if (row.id == "obsidian")
            token = store->mintGrant(row.clientIds.front(), "ABCDE12345:" + row.clientIds.front(), "Obsidian");
    window.select("General");
    window.open("Connections", QStringLiteral("obsidian"));
    check("connections: a link to Obsidian, connected, stays on the list",
          window.currentTabID == QStringLiteral("Connections") && !window.currentConnectionSetupID);
    // Revoking needs the grant's id, while mintGrant gives back only the token, hence the lookup.
    if (token)
        if (const auto grant = store->grantForToken(*token)) store->revoke(grant->id);
    window.select("General");
    window.open("Connections", QStringLiteral("obsidian"));
    check("connections: a link to Obsidian after Revoke opens its setup page, where Connect is",
          window.currentTabID == QStringLiteral("Connections") &&
              window.currentConnectionSetupID == QStringLiteral("obsidian"));
    window.closeWindow();
    // A link without a tab goes to General. A host other than settings and a scheme other than
    // quorline are both refused.
    check("connections: deep links: settings/connections/obsidian, settings/languages, settings, connect",
          rendered("quorline://settings/connections/obsidian") == "connections/obsidian" &&
              rendered("quorline://settings/languages") == "languages/-" &&
              rendered("quorline://settings") == "General/-" && rendered("quorline://connect") == "nil" &&
              rendered("obsidian://settings/connections") == "nil");
    QDir(dir).removeRecursively();
}

void width() {
    // The language is global state, so it is put back after the loop; otherwise the groups that
    // run later would see the last language tested.
    const AppLanguage remembered = L10n::language();
    const QString dir = tempDir();
    auto store = std::make_shared<ConnectStore>(dir + "/state.json");
    (void)store->mintGrant("com.fenwixlabs.leafglass", "unverified:com.fenwixlabs.leafglass", "Leafglass");
    (void)store->mintGrant("com.example.pad", "unverified:com.example.pad", "A rather long application name");
    QStringList tooWide, titles;
    for (const AppLanguage language : AppLanguage::allCases()) {
        // Set before the window is built, so that its texts are created in this language. Each
        // language gets a new window for the same reason.
        L10n::use(language);
        SettingsWindow window;
        SettingsServices::wireShell(window.services);
        window.select("Languages");
        // The Languages page is the yardstick: Connections may be as wide as this page needs, but
        // not wider.
        const int languages = fittingWidth(window);
        window.select("Connections");
        // Measured before the hooks are set, so without the two grants made above. The second
        // measurement comes after the reload with that store, when the long application name is in
        // the list.
        const int c1 = fittingWidth(window);
        hook(window, store, true);
        window.connections->reload();
        for (const auto& row : window.connections->rows)
            if (row->entry && row->entry->pluginName) row->button->click();
        const int c2 = fittingWidth(window);
        // The widths are whole numbers, so the margin of 0.5 accepts an equal width and rejects
        // one that is a single pixel larger.
        if (window.currentTabID != QStringLiteral("Connections") || std::max(c1, c2) > languages + 0.5)
            tooWide << language.rawValue() + " " + QString::number(c1) + "/" + QString::number(c2) + " > " +
                           QString::number(languages);
        // Without these rows the second width would say nothing about additional apps, so their
        // absence counts as a failure too.
        if (window.connections->otherRows.empty()) tooWide << language.rawValue() + ": other apps missing";
        QPushButton probe;
        probe.setFont(UiFonts::system(11));
        // The English titles are the lookup keys. The probe measures the translated text in the
        // font set above and compares it with the fixed button slot.
        for (const char* title : {"Connect", "Connecting…", "Revoke", "Get ↗", "Set up", "Done"}) {
            probe.setText(L(QString::fromUtf8(title)));
            if (probe.sizeHint().width() > ConnectionsPane::Row::buttonWidth())
                titles << language.rawValue() + " " + probe.text();
        }
        window.closeWindow();
    }
    L10n::use(remembered);
    check(
        "connections: the pane fits the width the Languages pane needs, in every language, with or without "
        "additional apps",
        tooWide.isEmpty(), [&] { return tooWide.join(", "); });
    check("connections: every compact action title fits its slot, in every language", titles.isEmpty(),
          [&] { return titles.join(", "); });
    QDir(dir).removeRecursively();
}

// Fills the list with 18 granted apps, enough to exceed the window's height, and then checks that
// its end can be reached.
void scrolling() {
    const QString dir = tempDir();
    auto store = std::make_shared<ConnectStore>(dir + "/state.json");
    for (int i = 0; i < 18; ++i)
        (void)store->mintGrant("com.example.reader" + QString::number(i),
                               "unverified:com.example.reader" + QString::number(i), "Reader " + QString::number(i));
    SettingsWindow window;
    SettingsServices::wireShell(window.services);
    hook(window, store, false);
    window.refresh(Prefs());
    window.select("Connections");
    // Geometry exists only for a shown window; it is laid out off screen and
    // closed again below.
    window.setAttribute(Qt::WA_DontShowOnScreen, true);
    window.show();
    // Lets Qt deliver the pending show and layout events, without which the heights read below
    // would not be final.
    QApplication::processEvents();
    window.layout()->activate();
    QScrollArea* area = nullptr;
    // Climbs from the pane's view through its parents to the nearest scroll area. It stays null if
    // there is none, which is why the later uses test it first.
    for (QWidget* w = window.connections->view(); w && !area; w = w->parentWidget())
        area = qobject_cast<QScrollArea*>(w);
    const int documentHeight = area && area->widget() ? area->widget()->height() : 0;
    check("connections: Connections scrolls when granted apps exceed the window",
          area && area->viewport()->height() < documentHeight);
    if (!window.connections->otherRows.empty()) {
        QPushButton* last = window.connections->otherRows.back()->button;
        // Scrolls just far enough for the last button. After the events have run, a non-empty
        // visible region proves that no parent clips it completely.
        if (area) area->ensureWidgetVisible(last);
        QApplication::processEvents();
        check("connections: the last app's Revoke button remains reachable",
              last->visibleRegion().boundingRect().height() > 0);
    } else {
        check("connections: the long Connections list has a final action", false);
    }
    window.closeWindow();
    QDir(dir).removeRecursively();
}

}  // namespace ConnectTestsConnections
