// Connections suite: a private Connections pane over two fictitious rows,
// pressed as a user would, against a private store and the router rig.
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>

#include "connect-selfcheck/ConnectTestsCRig.h"
#include "connect-selfcheck/ConnectTestsClientsGroups.h"
#include "connect-selfcheck/ConnectTestsConnectionsGroups.h"
#include "connect/ConnectStore.h"
#include "core/L10n.h"
#include "platform/desktop/Appearance.h"
#include "platform/queues/NotificationCenter.h"
#include "selfcheck/UnitTests.h"
#include "widgets/SettingsSwitch.h"
#include "widgets/WrappingLabel.h"
#include "windows/settings/ConnectionsPane.h"
#include "windows/settings/SettingsPalette.h"

using UnitTests::check;

namespace ConnectTestsConnections {

namespace {

// Presses the buttons of a ConnectionsPane and reads back its labels, states and store. The pane's
// ways out are replaced by lambdas: pages and launches go into lists, wake URLs into the rig's
// clock, and installed apps come from a set. pane() is one continuous story in which the grants,
// settings and counts left by a step are the starting point of the next, so steps can't be moved
// freely. It never calls show(), so shown() asks whether a widget was hidden explicitly;
// isVisible() would be false throughout.
bool shown(const QWidget* w) { return !w->isHidden(); }
// Climbs two levels, from the row view to its holder and from there to the list. A missing parent
// gives null, which the checks treat as not in the list.
QWidget* appsListOf(const QWidget* rowView) {
    return rowView && rowView->parentWidget() ? rowView->parentWidget()->parentWidget() : nullptr;
}
// An id with no state counts as false, so a missing row fails its check instead of throwing.
bool is(const std::map<QString, ConnectionState>& states, const QString& id, ConnectionState::Case kind) {
    const auto it = states.find(id);
    return it != states.end() && it->second.kind() == kind;
}
int grantsOf(ConnectStore& store, const QString& clientId) {
    int n = 0;
    for (const auto& g : store.grants()) n += g.clientId == clientId;
    return n;
}
// Needed because mintGrant hands back a token, while revoke takes the grant's id.
std::optional<QString> firstGrantId(ConnectStore& store, const QString& clientId) {
    for (const auto& g : store.grants())
        if (g.clientId == clientId) return g.id;
    return std::nullopt;
}

}  // namespace

void pane() {
    using Case = ConnectionState::Case;
    const QString dir = tempDir();
    auto store = std::make_shared<ConnectStore>(dir + "/state.json");
    // Returned for any installed id, so the launched list shows how many launches there were but
    // not which app each was for.
    const QString location = QStringLiteral("/System/Applications/TextEdit.app");
    const ConnectCatalogEntry reader = entry();
    // No getURL is set for this entry, so while it is not installed its row has no page to offer
    // and is expected to read Coming soon. The reader entry does have a page.
    ConnectCatalogEntry notes;
    notes.id = "notes";
    notes.name = "Notes";
    notes.bundleId = "com.example.notes";
    notes.clientIds = {"com.example.notes.plugin"};
    notes.pluginBased = true;
    notes.category = "Notes";
    notes.developer = "Example";
    // The request id put in place of {id} is later read back from the opened URL, to answer as the
    // woken plugin would.
    notes.wakeURLTemplate = QStringLiteral("notesapp://quorline-connect?requestId={id}&v=1");
    notes.connectActivates = false;
    notes.finishHint = QStringLiteral("Run the command in Notes.");

    ConnectionsPane pane({reader, notes});
    ConnectTestsC::Rig rig;
    // Only a peer with process id 500 resolves; the connection made further down uses that number.
    rig.clock->resolve = [](pid_t peer, const Frontmost&) { return peer == 500; };
    const QString notesTemplate = *notes.wakeURLTemplate;
    rig.router->catalogWakeTemplate = [notesTemplate](const QString& bundleId) -> std::optional<QString> {
        if (bundleId == "com.example.notes") return notesTemplate;
        return std::nullopt;
    };
    // The pane's lookup holds this set by reference, so filling it and calling reload() stands for
    // installing the apps.
    std::set<QString> installed;
    QStringList opened, launched;
    pane.store = [store] { return store; };
    pane.appURL = [&installed, location](const QString& id) -> std::optional<QString> {
        if (installed.count(id)) return location;
        return std::nullopt;
    };
    pane.declaresConnect = [](const QString&) { return true; };
    pane.router = [&rig] { return rig.router; };
    // Browser pages and app launches are recorded apart, so a check can tell that one happened
    // without the other.
    pane.openURL = [&opened](const QString& url) { opened << url; };
    pane.launch = [&launched](const QString& url) { launched << url; };
    pane.prefs = Prefs();
    // A known separate read shortcut makes the help text predictable: the reader's hint has to
    // name Alt+Shift+R.
    pane.prefs.separateShortcuts = true;
    pane.prefs.readShortcut = KeyCombo::defaultRead();

    check("connections: before the first reload nothing is resolved (the window measures it unread)",
          pane.states.empty());
    pane.reload();
    // These references are used to the end of the function, across reloads and store changes, so
    // the catalog Row objects have to stay the same ones.
    ConnectionsPane::Row& R = *pane.rows[0];
    ConnectionsPane::Row& N = *pane.rows[1];
    check("connections: rows: app type, category and developer stay on hover",
          R.name->text() == "Reader" && R.name->toolTip() == L("App") + " · Reader · Example" &&
              N.name->toolTip().startsWith(L("Plugin")));
    check("connections: not installed: Not installed, Get ↗",
          pane.states.count("reader") && pane.states.at("reader") == ConnectionState::notInstalled(page()) &&
              R.status->text() == L("Not installed") && shown(R.button) && R.button->text() == L("Get ↗"));
    R.button->click();
    check("connections: …which opens the page in the browser, launching nothing",
          opened == QStringList{page()} && launched.isEmpty());
    check("connections: coming soon: a muted status and no button",
          is(pane.states, "notes", Case::comingSoon) && !shown(N.button) && N.status->text() == L("Coming soon") &&
              N.iconAlpha < 1.0);
    check("connections: the app list starts with only catalog rows",
          pane.otherRows.empty() && appsListOf(R.view) && appsListOf(R.view) == appsListOf(N.view));

    // Apps are looked up by bundle id, which for the reader ends in .app and differs from the
    // client id com.example.reader used for its grants.
    installed = {"com.example.reader.app", "com.example.notes"};
    pane.reload();
    check("connections: installed: Not connected, Connect",
          is(pane.states, "reader", Case::notConnected) && R.status->text() == L("Not connected") &&
              R.button->text() == L("Connect") && R.button->isEnabled() && !shown(R.hint));
    R.button->click();
    // The router knows no wake template for the reader, so the press comes down to a plain launch.
    // The instruction is written into the hint at once but stays hidden behind the help button.
    check("connections: Connect without a wake: opens the app, no URL, offers collapsed help",
          launched == QStringList{location} && rig.clock->opened.isEmpty() && !shown(R.hint) && shown(R.helpButton) &&
              R.hint->text().contains(QStringLiteral("Alt+Shift+R")) && R.hint->text().contains("Reader"),
          [&] { return R.hint->text(); });
    R.helpButton->click();
    check("connections: connection help expands the stored instruction", shown(R.hint));
    R.helpButton->click();
    check("connections: connection help collapses again", !shown(R.hint));

    // Another app now answers for the URL scheme, so the wake URL must be held back. Launching the
    // app is the fallback, which brings the launched list to two.
    rig.clock->handlerId = QStringLiteral("com.other.app");
    N.button->click();
    check("connections: Connect with a handler mismatch: opens the app without the URL, shows the app's hint",
          launched == QStringList{location, location} && rig.clock->opened.isEmpty() &&
              N.hint->text() == "Run the command in Notes." && !shown(N.hint) && shown(N.helpButton) &&
              N.button->isEnabled());
    rig.clock->handlerId = QStringLiteral("com.example.notes");
    N.button->click();
    // The launched list stays at two, so the wake replaces the launch. The recorded false for
    // activation matches connectActivates on the entry.
    check("connections: Connect with a wake: the URL opened, not activated; Connecting… until the app answers",
          rig.clock->opened.size() == 1 && QUrl(rig.clock->opened[0].url).scheme() == "notesapp" &&
              rig.clock->activated == QList<bool>{false} && launched.size() == 2 &&
              pane.connecting == std::set<QString>{"notes"} && N.button->text() == L("Connecting…") &&
              !N.button->isEnabled() && !shown(N.hint));
    // One millisecond past the wake limit on the rig's own clock, so the timeout comes without
    // real waiting.
    rig.clock->advance(rig.router->connectWakeMs + 1);
    check("connections: no answer: only the finish-connecting hint (the plugin exists; no coming-soon line)",
          pane.connecting.empty() && N.button->isEnabled() && N.button->text() == L("Connect") &&
              N.hint->text() == "Run the command in Notes." &&
              !N.hint->text().contains("coming soon", Qt::CaseInsensitive),
          [&] { return N.hint->text(); });

    // The first wake has timed out, so a second press is needed; its request id is the one taken
    // from the last opened URL.
    N.button->click();
    auto c8 = rig.conn(8, 500, true, 0, ConnectConnection::Phase::awaitingHello());
    const QString lastURL = rig.clock->opened.isEmpty() ? QString() : rig.clock->opened.last().url;
    // Played in the order of a handshake: the hello names the request id, the grant is stored, and
    // then the connection is reported ready. The id is what links this connection to the waiting
    // press.
    rig.router->helloWakeRequestId(c8, ConnectTestsC::requestIdOf(lastURL));
    (void)store->mintGrant("com.example.notes.plugin", "unverified:com.example.notes.plugin", "Notes");
    rig.router->connectionReady(c8);
    // An empty request list for c8 shows that a wake from Connect ends with the connection and
    // asks for no reading.
    check("connections: the woken plugin is allowed: Connected, used just now, Revoke, no readRequest",
          is(pane.states, "notes", Case::connected) && N.status->text() == L("Connected") && shown(N.statusIcon) &&
              N.name->toolTip().contains(L("Used just now")) && N.button->text() == L("Revoke") && !shown(N.hint) &&
              pane.connecting.empty() && ConnectTestsC::Rig::requests(c8).isEmpty(),
          [&] {
              const auto it = pane.states.find("notes");
              return (it == pane.states.end() ? QStringLiteral("nil") : it->second.describe()) + " " +
                     N.name->toolTip();
          });
    // The expected orange depends on light or dark appearance, so it is worked out for the label
    // itself.
    check("connections: an unverified app keeps a plain warning and its identity on hover",
          shown(N.verification) && N.verification->text() == L("Unverified") &&
              N.verification->palette().color(QPalette::WindowText) ==
                  SettingsPalette::systemOrange(Appearance::isDark(N.verification)) &&
              N.name->toolTip().contains("unverified:com.example.notes.plugin"));

    int revocations = 0;
    // Limited to this store, so that a revocation posted by another one would not be counted.
    auto observer = NotificationCenter::shared().addObserver(
        ConnectStore::didRevoke(), [&revocations](const Notification&) { ++revocations; }, store.get());
    (void)store->mintGrant("com.example.notes.plugin", "unverified:com.example.notes.plugin", "Notes");
    // This grant belongs to no catalog entry. It has to survive the Revoke on the notes row, and
    // its token is used for the cool-down check below.
    const auto otherToken = store->mintGrant("com.other.app", "unverified:com.other.app", "Other");
    const auto notesState = pane.states.find("notes");
    // One grant from the wake and one just minted make two ids behind a single row. The other
    // app's grant does not add to pane.rows, which holds the catalog rows.
    check("connections: two grants for one app are one row", pane.rows.size() == 2 && notesState != pane.states.end() &&
                                                                 notesState->second.app() &&
                                                                 notesState->second.app()->grantIds.size() == 2);
    N.button->click();
    observer = {};
    // Two grants, so two posts: a single post for the whole press would leave the count at 1.
    check(
        "connections: Revoke removes all of the entry's grants (each posted for the server), and the row offers "
        "Connect",
        revocations == 2 && grantsOf(*store, "com.example.notes.plugin") == 0 &&
            is(pane.states, "notes", Case::notConnected) && N.button->text() == L("Connect"));

    // Minted only to be revoked at once. Two tokens are now cooling down, one of a catalog entry
    // and one of an app outside it, so that the next press can show which it lifts.
    const auto readerToken = store->mintGrant("com.example.reader", "ABCDE12345:r", "Reader");
    if (const auto id = firstGrantId(*store, "com.example.reader")) store->revoke(*id);
    if (const auto id = firstGrantId(*store, "com.other.app")) store->revoke(*id);
    check("connections: both revoked tokens are in their cool-down",
          readerToken && otherToken && store->isRecentlyRevoked(*readerToken) && store->isRecentlyRevoked(*otherToken));
    R.button->click();
    check("connections: Connect lifts the cool-down for that entry only", readerToken && otherToken &&
                                                                              !store->isRecentlyRevoked(*readerToken) &&
                                                                              store->isRecentlyRevoked(*otherToken));

    (void)store->mintGrant("com.example.pad", "unverified:com.example.pad", "Pad");
    (void)store->mintGrant("com.example.pad", "unverified:com.example.pad", "Pad");
    // Null unless there is exactly one such row. The two grants minted above share a client id, so
    // a row for each grant would give two and fail the check.
    ConnectionsPane::Row* pad = pane.otherRows.size() == 1 ? pane.otherRows[0].get() : nullptr;
    check("connections: other apps: one row per app, warning, Connected and Revoke, last-used time on hover",
          pad && pad->name->text() == "Pad" && shown(pad->verification) &&
              pad->name->toolTip().contains(L("Unverified")) && pad->name->toolTip().contains(L("Used just now")) &&
              pad->button->text() == L("Revoke"));
    const auto arranged = pane.arrangedViews();
    // Steps down from a holder to the row view inside it, the reverse of the first step in
    // appsListOf.
    auto firstChild = [](QWidget* holder) -> QWidget* {
        const auto children =
            holder ? holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly) : QList<QWidget*>();
        return children.isEmpty() ? nullptr : children.first();
    };
    check("connections: all apps share one list, with catalog rows first and other apps last",
          pad && appsListOf(R.view) == pane.appsList && appsListOf(pad->view) == pane.appsList && !arranged.empty() &&
              firstChild(arranged.front()) == R.view && firstChild(arranged.back()) == pad->view);
    // The click removes the row that pad points to, so pad must not be used after this line.
    if (pad) pad->button->click();
    check("connections: other apps: Revoke removes every grant and its row, leaving catalog apps",
          grantsOf(*store, "com.example.pad") == 0 && pane.otherRows.empty() && appsListOf(R.view) == pane.appsList &&
              appsListOf(N.view) == pane.appsList);

    check("connections: switches: defaults shown (enabled, controls, routing on, prefer selection)",
          pane.enabledCheck->isChecked() && pane.controlsCheck->isChecked() && pane.routeCheck->isChecked() &&
              pane.preferSelection->isChecked() && !pane.preferDocument->isChecked() && !shown(pane.disabledNote));
    // The radio button has to be pressed before routing is switched off: that disables the choice,
    // and click() on a disabled Qt button does nothing.
    pane.preferDocument->click();
    pane.routeCheck->click();
    pane.controlsCheck->click();
    // The fields run enabled, routeHotkey, prefer, showControls. The three clicks change the last
    // three, and enabled stays true.
    check("connections: switches: edits write ConnectStore.settings",
          store->settings() == ConnectSettings{true, false, "document", false} && !pane.preferSelection->isChecked() &&
              !pane.preferSelection->isEnabled(),
          [&] {
              const auto s = store->settings();
              return QStringLiteral("ConnectSettings(enabled: %1, routeHotkey: %2, prefer: %3, showControls: %4)")
                  .arg(s.enabled)
                  .arg(s.routeHotkey)
                  .arg(s.prefer)
                  .arg(s.showControls);
          });
    // The reader is still installed and not connected, so its state stays the same while its
    // button is disabled. Routing was already off; this also locks the switches themselves.
    pane.enabledCheck->click();
    check("connections: access off: the orange note shows, and Connect is unavailable",
          !store->settings().enabled && shown(pane.disabledNote) && is(pane.states, "reader", Case::notConnected) &&
              !R.button->isEnabled() && !pane.routeCheck->isEnabled() && !pane.controlsCheck->isEnabled() &&
              !pane.preferSelection->isEnabled() && !pane.preferDocument->isEnabled());
    pane.enabledCheck->click();
    check("connections: access on again: the note goes",
          store->settings().enabled && !shown(pane.disabledNote) && R.button->isEnabled());

    {
        auto second = std::make_shared<ConnectStore>(dir + "/other.json");
        int calls = 0;
        // Set before reload(), so it is in place when the pane hooks the store. One call shows the
        // earlier callback still runs, and the connected state shows the pane heard of the same
        // change.
        second->onChange = [&calls] { ++calls; };
        ConnectionsPane other({reader});
        other.store = [second] { return second; };
        other.appURL = [location](const QString&) -> std::optional<QString> { return location; };
        other.declaresConnect = [](const QString&) { return true; };
        other.reload();
        (void)second->mintGrant("com.example.reader", "x", "Reader");
        check("connections: hooking the store keeps its existing onChange",
              calls == 1 && is(other.states, "reader", Case::connected));
    }

    // The language is set for the whole program, so it has to be put back for the checks that
    // follow.
    const AppLanguage remembered = L10n::language();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList wrong;
    for (const AppLanguage language : AppLanguage::allCases()) {
        L10n::use(language);
        // 7200 seconds are two hours, so the text must contain a 2 in each language. Passing the
        // same now to both sides keeps the difference exact.
        const QString text = ConnectionsPane::used(now.addSecs(-7200), now);
        if (text.isEmpty() || text == L("Used just now") || !text.contains('2'))
            wrong << language.rawValue() + ": " + text;
    }
    // Restored before the result is reported; failing languages have been collected in wrong, so
    // the message names each one.
    L10n::use(remembered);
    check("connections: Used <relative time>, localised", wrong.isEmpty(), [&] { return wrong.join("; "); });
    QDir(dir).removeRecursively();
}

}  // namespace ConnectTestsConnections
