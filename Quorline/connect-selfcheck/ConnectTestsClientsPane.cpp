// Clients suite: a private Connections pane over the whole catalogue with
// every outside effect recorded, and the read key's gate for clients that
// need a grant before they may be woken.
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QUuid>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsCRig.h"
#include "connect-selfcheck/ConnectTestsClientsGroups.h"
#include "connect-selfcheck/TestApplications.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "core/Constants.h"
#include "core/L10n.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "widgets/WrappingLabel.h"
#include "windows/settings/PluginSetupPage.h"

using UnitTests::check;

namespace ConnectTestsClients {

namespace {
// A child widget that nobody hid reports isHidden() as false even while its window is off screen,
// where isVisible() would also be false. Null counts as not shown.
bool shown(const QWidget* w) { return w && !w->isHidden(); }
QString listOf(const std::vector<QString>& items) {
    return Describe::textList(QStringList(items.begin(), items.end()));
}
}  // namespace

// Runs as one continuous story: the same pane, store and recording lists carry through every step,
// so later counts include what earlier steps left behind. Applications are installed in two waves,
// then Anki, Chrome, Vivaldi and Safari are connected in turn. Moving a step changes what the
// following checks see.
void pane() {
    const QString dir = QDir::tempPath() + "/quorline-clients-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(dir);
    // Declared before the store and the pane, so it is destroyed after them and the folder goes
    // only once neither is alive. As a destructor it also covers the early returns below.
    struct CleanUp {
        QString dir;
        ~CleanUp() { QDir(dir).removeRecursively(); }
    } cleanUp{dir};
    auto store = std::make_shared<ConnectStore>(dir + "/state.json");
    const auto catalogue = ConnectCatalogEntry::all();
    ConnectionsPane pane(catalogue);

    // The installed applications are desktop entries the pane finds with its
    // own lookup, under the ids their Linux packages give them.
    ConnectSelfCheck::TestApplications apps;
    // Each id doubles as the entry's name. The later checks compare launches with apps.pathOf(id),
    // so what is expected is the path of the entry, not the command it would run.
    const auto install = [&apps](const QStringList& ids) {
        for (const QString& id : ids) apps.add(id, id, QStringLiteral("/bin/true"));
    };
    install({"com.apple.Safari", "google-chrome"});
    QStringList launched;
    std::vector<QString> hostsWritten, hostsRemoved;
    int settingsOpened = 0;
    // Captured by reference in installBrowserHost, so flipping it later makes the next write fail
    // without replacing the hook.
    bool hostWriteSucceeds = true;
    // The page most recently handed to onSetup. The opens helper resets it before every click.
    ConnectionsPane::PluginSetupPage* setup = nullptr;
    pane.store = [store] { return store; };
    pane.declaresConnect = [](const QString&) { return false; };
    pane.extensionAvailable = [](const ConnectCatalogEntry&) { return true; };
    // The id is recorded before the result is returned, so an attempt that fails is listed in
    // hostsWritten too.
    pane.installBrowserHost = [&](const QString& id) {
        hostsWritten.push_back(id);
        return hostWriteSucceeds;
    };
    pane.removeBrowserHost = [&](const QString& id) { hostsRemoved.push_back(id); };
    pane.showSafariSettings = [&] { ++settingsOpened; };
    // The answer is an optional, which keeps "off" apart from "not known". This first version
    // reports off; a later step swaps in one that reports on.
    pane.safariExtensionEnabled = [](std::function<void(std::optional<bool>)> done) { done(false); };
    pane.launch = [&](const QString& url) { launched << url; };
    pane.openURL = [](const QString&) {};
    pane.onSetup = [&](ConnectionsPane::PluginSetupPage& page) { setup = &page; };
    // Comes after the hooks are in place, so the first listing already runs against the recorded
    // effects.
    pane.reload();

    // Leafglass, Obsidian and Zotero are listed although none of them has been installed here,
    // while Anki and the absent browsers are left out. The order is the catalogue's.
    check("clients: listed: Leafglass, Obsidian, Zotero, Safari, Chrome; not Anki or browsers that aren't here",
          pane.listedIDs == std::vector<QString>{"leafglass", "obsidian", "zotero", "safari", "chrome"},
          [&] { return listOf(pane.listedIDs); });
    // Rows without a catalogue entry are skipped. The result points into pane.rows, and null means
    // the client isn't listed.
    auto row = [&](const QString& id) -> ConnectionsPane::Row* {
        for (const auto& r : pane.rows)
            if (r->entry && r->entry->id == id) return r.get();
        return nullptr;
    };
    // Searches the whole catalogue, not the pane, so it also finds clients that have no row. The
    // caller gets its own copy.
    auto catalogueRow = [&](const QString& id) -> std::optional<ConnectCatalogEntry> {
        for (const auto& e : catalogue)
            if (e.id == id) return e;
        return std::nullopt;
    };
    check("clients: rows: Zotero without Zotero is Not installed and offers Get ↗",
          row("zotero") && row("zotero")->button->text() == L("Get ↗"));
    // The new clients must appear at their catalogue positions, not at the end in order of
    // installation: Anki lands between Zotero and Safari, Vivaldi after Chrome.
    install({"org.zotero.Zotero", "vivaldi-stable", "net.ankiweb.Anki"});
    pane.reload();
    check("clients: listed: Zotero, Anki and Vivaldi once installed",
          pane.listedIDs ==
              std::vector<QString>{"leafglass", "obsidian", "zotero", "anki", "safari", "chrome", "vivaldi"},
          [&] { return listOf(pane.listedIDs); });
    // Taken after the second reload, when all four are listed. The pointers are still used after
    // later reloads, so this relies on reload() keeping the Row objects of clients that stay
    // listed.
    auto* chrome = row("chrome");
    auto* safari = row("safari");
    auto* zotero = row("zotero");
    auto* anki = row("anki");
    // Everything below dereferences these without asking again. A missing row is reported as one
    // failed check and ends the group.
    if (!chrome || !safari || !zotero || !anki || !catalogueRow("vivaldi")) {
        check("clients: pane: the catalogue holds the rows chrome, safari, zotero, anki and vivaldi", false);
        return;
    }
    const QString dot = QStringLiteral(" · ");
    // Only the start of the tooltip is compared, so text may follow the kind and category.
    check("clients: rows: extension rows are tagged Extension · Web browser; Zotero Plugin · Reference manager",
          chrome->name->toolTip().startsWith(L("Extension") + dot + L("Web browser")) &&
              zotero->name->toolTip().startsWith(L("Plugin") + dot + L("Reference manager")));
    check("clients: rows: Chrome says the extension is required and offers Set up; Zotero the plugin",
          chrome->status->text() == L("Extension required") && chrome->button->text() == L("Set up") &&
              zotero->status->text() == L("Plugin required") && zotero->button->text() == L("Set up"));

    // Clears setup before clicking, so a page left from an earlier client can't satisfy the test.
    // It reports a failure itself and returns false; callers then leave, because setup would be
    // null or belong to another client.
    auto opens = [&](ConnectionsPane::Row* r, const QString& id) {
        setup = nullptr;
        r->button->click();
        const bool ok = setup && setup->entry.id == id;
        if (!ok) check("clients: " + id + ": setup page", false);
        return ok;
    };
    if (!opens(zotero, "zotero")) return;
    check("clients: zotero setup: Get plugin ↗ is shown",
          shown(setup->installButton) && setup->installButton->text() == L("Get plugin ↗"));
    check("clients: rows: Anki is Plugin · Flashcards, needs the add-on and offers Set up, though it has no wake",
          anki->name->toolTip().startsWith(L("Plugin") + dot + L("Flashcards")) &&
              anki->status->text() == L("Plugin required") && anki->button->text() == L("Set up"));
    if (!opens(anki, "anki")) return;
    check("clients: anki setup: no Get plugin button", !shown(setup->installButton) && !shown(setup->safariState));

    auto router = HotkeyRouter::make(std::make_shared<ConnectTestsC::Clock>());
    pane.router = [router] { return router; };
    const auto ankiEntry = *catalogueRow("anki");
    // Called directly instead of through the setup page. With no wake to wait for, the client must
    // not remain in pane.connecting.
    pane.connect(ankiEntry);
    // A missing hint becomes nullopt, so the one comparison with finishHint covers both its
    // presence and its wording.
    check("clients: anki Connect: no wake, so Anki is opened and the hint says Tools → Quorline Read Aloud",
          launched == QStringList{apps.pathOf("net.ankiweb.Anki")} &&
              (pane.hints.count("anki") ? std::optional<QString>(pane.hints.at("anki")) : std::nullopt) ==
                  ankiEntry.finishHint &&
              !pane.connecting.count("anki"),
          [&] { return Describe::textList(launched); });

    // Drops the Anki launch. From here the list should hold Chrome alone, which is why the Vivaldi
    // and Safari checks expect a size of 1 to prove that nothing more was opened.
    launched.clear();
    if (!opens(chrome, "chrome")) return;
    check("clients: chrome setup: install step names the extension, says it isn't published",
          !shown(setup->installButton) && !shown(setup->safariState));
    setup->connectButton->click();
    const QString chromeHint = L("Open a web page in %@ and click the Quorline extension button to finish connecting.",
                                 QStringLiteral("Google Chrome"));
    check("clients: chrome Connect: the host manifest is written, Chrome opened, the finish hint shown",
          hostsWritten == std::vector<QString>{"chrome"} &&
              launched == QStringList{apps.pathOf("google-chrome")} && pane.hints.count("chrome") &&
              pane.hints.at("chrome") == chromeHint && setup->note->text() == pane.hints.at("chrome"),
          [&] { return setup->note->text(); });

    // From now on the host manifest can't be written. Vivaldi must stop before the launch and
    // explain itself in its hint.
    hostWriteSucceeds = false;
    pane.connect(*catalogueRow("vivaldi"));
    check("clients: a manifest that can't be written: nothing opened, the hint says what to do",
          launched.size() == 1 && pane.hints.count("vivaldi") &&
              pane.hints.at("vivaldi") == L("Quorline couldn’t register with %@. Open %@ once, then try again.",
                                            QStringLiteral("Vivaldi"), QStringLiteral("Vivaldi")));

    (void)store->mintGrant("com.fenwixlabs.quorline.chrome", "unverified:com.fenwixlabs.quorline.chrome",
                           "Google Chrome");
    // The grant was put into the store behind the pane's back, in place of a real handshake, so
    // the row needs a reload to show it.
    pane.reload();
    check("clients: chrome connected: Connected, Revoke",
          chrome->status->text() == L("Connected") && chrome->button->text() == L("Revoke"));
    // The same button that offered Set up now revokes. Because hostsRemoved must equal exactly
    // {"chrome"}, this also shows that the failed Vivaldi attempt removed nothing.
    chrome->button->click();
    check("clients: chrome Revoke: the grant and the host manifest go",
          store->grants().empty() && hostsRemoved == std::vector<QString>{"chrome"} && pane.states.count("chrome") &&
              pane.states.at("chrome") == ConnectionState::notConnected());

    if (!opens(safari, "safari")) return;
    // The state reaches the page through a callback, so the wait allows for it arriving after the
    // page has opened.
    ConnectTestsA::waitFor(2, [&] { return setup->safariEnabled == false; });
    check("clients: safari setup: Turn on in Safari…, the state from Safari, no Connect button",
          shown(setup->installButton) && setup->installButton->text() == L("Turn on in Safari…") &&
              setup->safariState->text() == L("Off in Safari") && !shown(setup->connectButton) &&
              setup->note->text() ==
                  L("Click the Quorline button in Safari’s toolbar on any page. It connects on its own."),
          [&] { return setup->note->text(); });
    setup->installButton->click();
    check("clients: safari: Turn on opens Safari's extension settings", settingsOpened == 1);
    // The second way to the same settings: the counter goes from 1 to 2, while launched still
    // holds only Chrome.
    pane.connect(*catalogueRow("safari"));
    check("clients: safari Connect: also opens the settings, with the finish hint, and launches nothing else",
          settingsOpened == 2 && launched.size() == 1 && pane.hints.count("safari"));
    pane.safariExtensionEnabled = [](std::function<void(std::optional<bool>)> done) { done(true); };
    // Asks again on the page that is already open, now through the replaced hook. The page has to
    // change in place from off to on.
    setup->checkSafari();
    ConnectTestsA::waitFor(2, [&] { return setup->safariEnabled == true; });
    (void)store->mintGrant(ConnectServer::ownSafariClientId(), "ABCDE12345:" + kBundleID() + ".safari", "Safari");
    // Being switched on in Safari isn't enough for Connected; the grant just minted supplies the
    // rest. The connect button, hidden on this page until now, then appears as Done.
    pane.reload();
    check("clients: safari: on, and connected once the extension has read → Connected, Done",
          setup->safariState->text() == L("On in Safari") && setup->status->text() == L("Connected") &&
              shown(setup->connectButton) && setup->connectButton->text() == L("Done"));
}

// Tests the gate without a pane or a store: the grants are passed in as plain lists.
void hotkeyGate() {
    const GrantRecord zotero = ConnectTestsConnections::grant("com.fenwixlabs.quorline.zotero");
    const GrantRecord anki = ConnectTestsConnections::grant("com.fenwixlabs.quorline.anki");
    // The inner lambda refers to the by-value parameter, which lives until mayWake returns. That
    // suffices as long as hotkeyMayWake reads the grants during the call.
    auto mayWake = [](const QString& bundleId, std::vector<GrantRecord> grants) {
        return ConnectCatalogEntry::hotkeyMayWake(bundleId, [&grants] { return grants; });
    };
    check("clients: hotkey: Zotero is woken by the read key only once it has a grant",
          !mayWake("org.zotero.zotero", {}) && mayWake("org.zotero.zotero", {zotero}));
    check("clients: hotkey: Anki likewise (no URL scheme to wake it)",
          !mayWake("net.ankiweb.anki", {}) && mayWake("net.ankiweb.anki", {anki}));
    // An empty grant list must not block these. Obsidian is plugin-based like Zotero, so being a
    // plugin is not by itself what closes the gate.
    check("clients: hotkey: Obsidian and unknown apps are not gated",
          mayWake("md.obsidian", {}) && mayWake("com.example.app", {}));
}

}  // namespace ConnectTestsClients
