// Connections suite: waking a client through its catalogue template — the
// filled URL, the connect-only wake of the Connect button from opening to
// its end, and the read shortcut's wake of Obsidian; then the instance a
// Connect adds to its wake URL, through Obsidian's setup page.
#include <QDir>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>

#include "connect-selfcheck/ConnectTestRig.h"
#include "connect-selfcheck/ConnectTestsCRig.h"
#include "connect-selfcheck/ConnectTestsClientsGroups.h"
#include "connect-selfcheck/ConnectTestsConnectionsGroups.h"
#include "connect/ConnectServer.h"
#include "connect/ConnectStore.h"
#include "connect/HotkeyDeclaration.h"
#include "core/L10n.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "widgets/WrappingLabel.h"
#include "windows/settings/PluginSetupPage.h"

using UnitTests::check;
using End = ConnectWake::End;
using Start = ConnectWake::Start;

namespace ConnectTestsConnections {

// The function-local static is built on the first call, and later calls return the same string.
// The path is handed to the wake as the app to open and compared again with what the clock
// recorded in opened, so both sides must come from here.
const QString& obsidianURL() {
    static const QString url = QStringLiteral("/Applications/Obsidian.app");
    return url;
}

// Builds the starting state that the Obsidian checks share: no declaration, md.obsidian as the
// registered URL handler, and a template for that bundle id alone. With the declaration reset, a
// wake can only get its URL from the template. A block that needs another situation changes these
// fields before it wakes or presses.
std::unique_ptr<ConnectTestsC::Rig> obsidianRig() {
    auto rig = std::make_unique<ConnectTestsC::Rig>();
    rig->clock->decl.reset();
    rig->clock->handlerId = QStringLiteral("md.obsidian");
    // Both the process and the bundle id have to match. A connection made with pid 500 therefore
    // counts as Obsidian, while one made with pid 900 does not, even if it sends the right request
    // id.
    rig->clock->resolve = [](pid_t pid, const Frontmost& f) {
        return pid == 500 && f.bundleId == QStringLiteral("md.obsidian");
    };
    // Other bundle ids get nullopt, which is what lets the hotkey checks reach the noTarget
    // outcome with the same rig.
    rig->router->catalogWakeTemplate = [](const QString& bundleId) -> std::optional<QString> {
        if (bundleId == "md.obsidian") return obsidianTemplate();
        return std::nullopt;
    };
    return rig;
}

// Returns the decoded requestId, or an empty string when there is no URL or no such item. The
// router picks the id itself, so the checks read it back from the opened URL and build the
// expected URL around it. A missing URL still fails such a check, because an empty optional never
// equals a string.
QString rid(const std::optional<QString>& url) {
    if (!url) return {};
    const QUrlQuery query(QUrl(*url).query());
    return query.hasQueryItem("requestId") ? query.queryItemValue("requestId", QUrl::FullyDecoded) : QString();
}

namespace {

// Gives nullopt instead of touching an empty list, so a wake that opened nothing shows up as a
// failed check and not as a crash.
std::optional<QString> firstOpened(const ConnectTestsC::Rig& rig) {
    if (rig.clock->opened.isEmpty()) return std::nullopt;
    return rig.clock->opened.first().url;
}
// Used where one clock sees several wakes, since the newest URL carries the id that the next hello
// has to echo.
std::optional<QString> lastOpened(const ConnectTestsC::Rig& rig) {
    if (rig.clock->opened.isEmpty()) return std::nullopt;
    return rig.clock->opened.last().url;
}
// Keeps the order and any repeats, so a failure message shows whether an end was reported twice.
QString ends(const std::vector<End>& list) {
    QStringList names;
    for (End e : list) names << ConnectWake::name(e);
    return Describe::list(names);
}

}  // namespace

void templateURL() {
    // The id holds each punctuation character the rule allows, and all of them must arrive in the
    // URL as they are, without percent encoding.
    check("connections: template: {id} filled, exactly obsidian://quorline-connect?requestId=<id>&v=1",
          HotkeyDeclaration::wakeURL(obsidianTemplate(), "Ab9_-.:z") ==
              QStringLiteral("obsidian://quorline-connect?requestId=Ab9_-.:z&v=1"));
    const QString id = HotkeyRouter::newRequestId();
    check("connections: template: a router request id is accepted",
          HotkeyDeclaration::wakeURL(obsidianTemplate(), id) == "obsidian://quorline-connect?requestId=" + id + "&v=1");
    // The three ids break the rule in different ways: one is shorter than the minimum of 1, one
    // has & and = that would add a query item of their own, and one has 65 characters, one over
    // the limit of 64.
    check("connections: template: an id outside [A-Za-z0-9._:-]{1,64} is refused",
          !HotkeyDeclaration::wakeURL(obsidianTemplate(), "") &&
              !HotkeyDeclaration::wakeURL(obsidianTemplate(), "a&b=c") &&
              !HotkeyDeclaration::wakeURL(obsidianTemplate(), QString(65, 'a')));
    // Without {id} the woken client would have no id to echo, so its hello could not be matched to
    // the wake. The second template fails on the space in its scheme.
    check("connections: template: one without {id} or with a bad scheme is refused",
          !HotkeyDeclaration::wakeURL("obsidian://quorline-connect?v=1", "a") &&
              !HotkeyDeclaration::wakeURL("Bad Scheme://x?requestId={id}", "a"));
}

// Follows a wake made with wakeToConnect through its possible ends. Each block builds its own rig,
// so time, opened URLs and a pending wake do not carry over from one case to the next.
void connectOnlyWake() {
    // Activation is off unless a block asks for it. A null list suits the blocks that look only at
    // the Start value or the opened URL; the others collect each reported End and compare the
    // whole list, which also catches a second report.
    auto wake = [](ConnectTestsC::Rig& rig, std::vector<End>* list, bool activates = false) {
        return rig.router->wakeToConnect(obsidianURL(), "md.obsidian", activates, std::nullopt, [list](End e) {
            if (list) list->push_back(e);
        });
    };
    {
        auto rig = obsidianRig();
        std::vector<End> list;
        const Start start = wake(*rig, &list);
        const QString id = rid(firstOpened(*rig));
        check("connections: connect-only: the template URL opened with the app, not activated",
              start == Start::woken && rig->clock->opened.size() == 1 && rig->clock->opened[0].app == obsidianURL() &&
                  rig->clock->opened[0].url == "obsidian://quorline-connect?requestId=" + id + "&v=1" &&
                  rig->clock->activated == QList<bool>{false},
              [&] { return Describe::optionalText(firstOpened(*rig)); });
        // This connection sends the correct id but has pid 900, which the rig's resolve rejects.
        // The wake has to stay unclaimed so that the real client can still take it.
        auto echo = rig->conn(7, 900, true, 0, ConnectConnection::Phase::awaitingHello());
        rig->router->helloWakeRequestId(echo, id);
        check("connections: connect-only: an echo from another process does not claim it",
              !rig->router->connectWake || !rig->router->connectWake->connId);
        auto woken = rig->conn(8, 500, true, 0, ConnectConnection::Phase::awaitingHello());
        rig->router->helloWakeRequestId(woken, id);
        // Consent may take the user a long time. Here 60000 ms pass between the pending consent
        // and connectionReady, and the wake must still end as connected, with no noAnswer before
        // it.
        rig->router->connectionConsentPending(woken);
        rig->clock->advance(60000);
        rig->router->connectionReady(woken);
        // The extra 5000 ms give a late readRequest, fallback or second end the time to appear
        // before the check looks for them.
        rig->clock->advance(5000);
        check("connections: connect-only: consent → welcome sends no readRequest and starts no session",
              ConnectTestsC::Rig::requests(woken).isEmpty() && woken->sentForTests().isEmpty() && rig->fallbacks == 0 &&
                  rig->router->history.empty() && !rig->router->press && rig->sessions->toggles == 0 &&
                  rig->sessions->preempts == 0 && list == std::vector<End>{End::connected},
              [&] { return ends(list) + " " + QString::number(woken->sentForTests().size()) + " sent"; });
        check("connections: connect-only: done, nothing left pending", !rig->router->connectWake);
    }
    {
        auto rig = obsidianRig();
        // The catalogue template stays in place next to this declaration. The declaration uses the
        // leafglass scheme, so the start of the opened URL tells which of the two sources was
        // used.
        rig->clock->decl = ConnectTestsC::declarationWith(QStringLiteral("leafglass"));
        rig->clock->handlerId = QStringLiteral("md.obsidian");
        wake(*rig, nullptr, true);
        check("connections: connect-only: an Info.plist declaration is used first, and activates when asked",
              firstOpened(*rig).value_or(QString()).startsWith("leafglass://quorline-connect/read?requestId=") &&
                  rig->clock->activated == QList<bool>{true});
    }
    {
        auto rig = obsidianRig();
        // One rig goes through three refusals in turn. This is possible because a refused start
        // leaves no connectWake behind that could affect the next attempt.
        rig->clock->handlerId = QStringLiteral("com.other.app");
        const Start first = wake(*rig, nullptr);
        rig->clock->handlerId.reset();
        const Start second = wake(*rig, nullptr);
        // The handler is still unset from the step before, yet the expected result is now
        // noWakeURL. A missing URL is thus reported ahead of a missing handler.
        rig->router->catalogWakeTemplate = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        const Start third = wake(*rig, nullptr);
        check("connections: connect-only: handler mismatch, no handler, no wake URL → nothing opened",
              first == Start::handlerMismatch && second == Start::noHandler && third == Start::noWakeURL &&
                  rig->clock->opened.isEmpty() && !rig->router->connectWake);
    }
    {
        auto rig = obsidianRig();
        std::vector<End> list;
        wake(*rig, &list);
        // Stops 1 ms short of the limit, where no end may have been reported yet. The later step
        // of 2 ms lands 1 ms past it, so the two checks enclose the deadline.
        rig->clock->advance(rig->router->connectWakeMs - 1);
        // A copy is needed because the callback goes on appending to list when the clock moves
        // again.
        const auto before = list;
        rig->clock->advance(2);
        check("connections: connect-only: no hello in time → noAnswer, once",
              before.empty() && list == std::vector<End>{End::noAnswer} && !rig->router->connectWake &&
                  rig->fallbacks == 0);
    }
    {
        auto rig = obsidianRig();
        std::vector<End> list;
        wake(*rig, &list);
        auto woken = rig->conn(8, 500, true, 0, ConnectConnection::Phase::awaitingHello());
        rig->router->helloWakeRequestId(woken, rid(firstOpened(*rig)));
        rig->router->connectionConsentPending(woken);
        rig->router->connectionConsentDenied(woken);
        // Lets a long time pass after the denial, so that a timer still running would add a
        // noAnswer behind the declined and fail the check.
        rig->clock->advance(60000);
        check("connections: connect-only: consent denied → declined, no fallback, no read",
              list == std::vector<End>{End::declined} && rig->fallbacks == 0 &&
                  ConnectTestsC::Rig::requests(woken).isEmpty());
    }
    {
        auto rig = obsidianRig();
        // Makes the clock report that opening failed. The clock is not advanced in this block, so
        // noAnswer has to come from the failure itself and not from the time limit.
        rig->clock->openResult = false;
        std::vector<End> list;
        wake(*rig, &list);
        check("connections: connect-only: the open failing → noAnswer", list == std::vector<End>{End::noAnswer});
    }
    {
        auto rig = obsidianRig();
        std::vector<End> list;
        wake(*rig, &list);
        // Taken before the hotkey press, so that it is certain to be the id of the connect-only
        // wake.
        const QString id = rid(firstOpened(*rig));
        rig->clock->decl.reset();
        // This front app has neither a declaration nor a template, so the press falls back, which
        // accounts for the single fallback expected below. The pending connect wake must outlive
        // that and still accept its client's hello.
        rig->press(ConnectTestsC::front(700, QStringLiteral("com.example.notes"), QStringLiteral("/A.app")));
        auto woken = rig->conn(8, 500, true, 0, ConnectConnection::Phase::awaitingHello());
        rig->router->helloWakeRequestId(woken, id);
        rig->router->connectionReady(woken);
        check("connections: connect-only: independent of a hotkey press",
              list == std::vector<End>{End::connected} && rig->fallbacks == 1 &&
                  ConnectTestsC::Rig::requests(woken).isEmpty());
    }
}

// Runs the same template through a hotkey press. The difference from the connect-only wake lies at
// the end: here the woken client must receive a readRequest, and the press closes with an outcome
// in the rig.
void templateHotkeyWake() {
    const Frontmost obsidian = ConnectTestsC::front(500, QStringLiteral("md.obsidian"), obsidianURL());
    {
        auto rig = obsidianRig();
        rig->press(obsidian);
        const QString id = rid(firstOpened(*rig));
        check("connections: hotkey: no Info.plist declaration → the catalogue template, handler checked, not activated",
              rig->clock->opened.size() == 1 &&
                  rig->clock->opened[0].url == "obsidian://quorline-connect?requestId=" + id + "&v=1" &&
                  rig->clock->opened[0].app == obsidianURL() && rig->clock->activated == QList<bool>{false} &&
                  rig->clock->handlerLookups == 1 && rig->fallbacks == 0,
              [&] { return Describe::optionalText(firstOpened(*rig)); });
        // The steps follow the order of a real connection: hello with the echoed id, consent, then
        // ready. The readRequest is looked for only after ready.
        auto woken = rig->conn(8, 500, true, 0, ConnectConnection::Phase::awaitingHello());
        rig->router->helloWakeRequestId(woken, id);
        rig->router->connectionConsentPending(woken);
        rig->router->connectionReady(woken);
        // The request must carry the id from the wake URL. One id therefore links the opened URL,
        // the hello, the read request and the outcome.
        const auto requests = ConnectTestsC::Rig::requests(woken);
        check("connections: hotkey: the woken plugin then gets the normal readRequest",
              !requests.isEmpty() && requests.first().string("requestId") == id);
        // The claim is taken before the outcome is reported, while the read is still pending under
        // this id.
        const bool claimed = rig->router->claimsRead(woken, id);
        rig->router->readOutcome(id, QStringLiteral("SO"));
        const auto last = rig->last();
        check("connections: hotkey: and reads in place",
              claimed && rig->fallbacks == 0 && last && *last == PendingRequest::Outcome::routed("SO"));
    }
    {
        auto rig = obsidianRig();
        // Another app now owns the URL scheme, so opening the URL would wake the wrong program.
        // The press has to fall back with the reason handlerMismatch before anything is opened.
        rig->clock->handlerId = QStringLiteral("com.other.app");
        rig->press(obsidian);
        const auto last = rig->last();
        check("connections: hotkey: template wake with another handler → nothing opened, fallback",
              rig->clock->opened.isEmpty() && last && *last == PendingRequest::Outcome::fellBack("handlerMismatch"));
    }
    {
        auto rig = obsidianRig();
        // The pid and app path are still those of Obsidian and only the bundle id differs, which
        // shows that the template is looked up by bundle id. As there is no URL to open, the
        // handler must not be looked up either.
        rig->press(ConnectTestsC::front(500, QStringLiteral("com.example.notes"), obsidianURL()));
        const auto last = rig->last();
        check("connections: hotkey: an app with neither a declaration nor a template → noTarget",
              rig->clock->opened.isEmpty() && rig->clock->handlerLookups == 0 && last &&
                  *last == PendingRequest::Outcome::fellBack("noTarget"));
    }
}

void instanceURL() {
    const auto base = HotkeyDeclaration::wakeURL(obsidianTemplate(), "r1");
    // The base is dereferenced in all the checks below, so without it the group records one
    // failure and stops.
    if (!base) {
        check("connections: instance URL: the base wake URL", false);
        return;
    }
    // Each special character in this name tests something: the space becomes %20, & becomes %26, /
    // becomes %2F, and ü becomes its two UTF-8 bytes %C3%BC. A bare & would end the vault value
    // after "My Notes ".
    const QString vault = QStringLiteral("My Notes & Ideas/ü");
    const auto addressed = HotkeyDeclaration::addressing(*base, "vault", vault);
    check("connections: instance URL: exact strict encoding (space & / non-ASCII as UTF-8)",
          addressed ==
              QStringLiteral("obsidian://quorline-connect?requestId=r1&v=1&vault=My%20Notes%20%26%20Ideas%2F%C3%BC"),
          [&] { return Describe::optionalText(HotkeyDeclaration::addressing(*base, "vault", vault)); });
    // A bare # would start the fragment and cut off the rest of the name, a bare + is read as a
    // space by form decoders, and a bare % would look like the start of an escape. The second
    // value holds the unreserved characters, which must not be changed.
    check("connections: instance URL: = + # ? % encoded; unreserved left alone",
          HotkeyDeclaration::addressing(*base, "vault", "a=b+c#d?e%f") ==
                  QStringLiteral("obsidian://quorline-connect?requestId=r1&v=1&vault=a%3Db%2Bc%23d%3Fe%25f") &&
              HotkeyDeclaration::addressing(*base, "vault", "Az09-._~") ==
                  QStringLiteral("obsidian://quorline-connect?requestId=r1&v=1&vault=Az09-._~"));
    // Stays false if there is no addressed URL, so the check below fails in that case too.
    bool decodes = false;
    if (addressed) {
        // The query is split at & before its parts are decoded. The %26 inside the vault name
        // therefore stays part of the value, and exactly three items come back in the order
        // requestId, v, vault.
        const auto items = QUrlQuery(QUrl(*addressed).query()).queryItems(QUrl::FullyDecoded);
        decodes = items.size() == 3 && items[0].first == "requestId" && items[1].first == "v" &&
                  items[2].first == "vault" && items[2].second == vault;
    }
    check("connections: instance URL: decodes back to exactly three items, the vault intact", decodes);
    check("connections: instance URL: a bad parameter name is refused",
          !HotkeyDeclaration::addressing(*base, "a b", "x") && !HotkeyDeclaration::addressing(*base, "", "x"));
    // Obsidian must be in the catalogue for the check to pass. Leafglass may be missing, but if it
    // is there it must have no instance parameter.
    std::optional<ConnectCatalogEntry> obsidian, leafglass;
    for (const auto& row : ConnectCatalogEntry::all()) {
        if (row.id == "obsidian" && !obsidian) obsidian = row;
        if (row.id == "leafglass" && !leafglass) leafglass = row;
    }
    check("connections: instance URL: Obsidian's catalogue entry addresses by vault=, Leafglass's by nothing",
          obsidian && obsidian->wakeInstanceParam == QStringLiteral("vault") &&
              (!leafglass || !leafglass->wakeInstanceParam));
}

// Walks one pane through set up, connect, timeout, grant, revoke and connect again. The steps
// share the store, rig and pane and build on each other, so changing their order changes what the
// later checks see.
void instanceConnect() {
    std::optional<ConnectCatalogEntry> row;
    for (const auto& r : ConnectCatalogEntry::all())
        if (r.id == "obsidian") {
            row = r;
            break;
        }
    if (!row) {
        check("connections: instance connect: the catalogue's Obsidian row", false);
        return;
    }
    const QString dir = tempDir();
    auto store = std::make_shared<ConnectStore>(dir + "/state.json");
    auto rig = obsidianRig();
    // Replaces the rig's fixed template with the one from the catalogue, so the URLs below depend
    // on the real entry.
    rig->router->catalogWakeTemplate = [](const QString& id) { return ConnectCatalogEntry::wakeTemplate(id); };
    // The pane gets this one entry only, which is why rows[0] is the Obsidian row.
    ConnectionsPane pane({*row});
    int setups = 0;
    // The hooks record what would be opened in place of opening it. The checks can then tell a web
    // page, a plain app launch and a wake through the router apart.
    QStringList opened, launched;
    pane.onSetup = [&setups](ConnectionsPane::PluginSetupPage&) { ++setups; };
    pane.store = [store] { return store; };
    pane.appURL = [](const QString& id) -> std::optional<QString> {
        if (id == "md.obsidian") return obsidianURL();
        return std::nullopt;
    };
    pane.router = [&rig] { return rig->router; };
    pane.openURL = [&opened](const QString& url) { opened << url; };
    pane.launch = [&launched](const QString& url) { launched << url; };

    pane.reload();
    // This reference is used until the end of the group, also after pane.reload(), so the checks
    // rely on reload keeping the same Row object.
    ConnectionsPane::Row& obsidianRow = *pane.rows[0];
    obsidianRow.button->click();
    auto* setup = pane.setupPage.get();
    check("connections: Obsidian Set up opens a dedicated page without waking or opening another app",
          setups == 1 && setup && setup->entry.id == "obsidian" && obsidianRow.button->text() == L("Set up") &&
              rig->clock->opened.isEmpty() && launched.isEmpty() && opened.isEmpty());
    if (!setup) {
        QDir(dir).removeRecursively();
        return;
    }
    if (row->pluginInstallURL) {
        setup->installButton->click();
        check("connections: Obsidian Get plugin opens the published installation URL",
              opened == QStringList{*row->pluginInstallURL});
    }
    const ConnectSettings settings = store->settings();
    // Only enabled is changed on a copy, so the saved settings can be put back whole. The pane is
    // not reloaded afterwards: the button has to follow the store by itself.
    ConnectSettings off = settings;
    off.enabled = false;
    store->setSettings(off);
    check("connections: Obsidian setup disables Connect when app access is off", !setup->connectButton->isEnabled());
    // Must come before the click, because Qt ignores click() on a disabled button and no wake
    // would follow.
    store->setSettings(settings);
    setup->connectButton->click();
    check("connections: instance connect: none known → today's URL, no vault=",
          !rig->clock->opened.isEmpty() &&
              lastOpened(*rig) == "obsidian://quorline-connect?requestId=" + rid(lastOpened(*rig)) + "&v=1" &&
              launched.isEmpty(),
          [&] { return Describe::optionalText(lastOpened(*rig)); });
    // Goes 1 ms past the limit with no hello sent, so the wake ends unanswered. The hint then
    // belongs on the setup page, while the help button in the list stays hidden.
    rig->clock->advance(rig->router->connectWakeMs + 1);
    check("connections: instance connect: no answer shows recovery on the setup page",
          setup->note->text() == row->finishHint.value_or(QString()) && obsidianRow.helpButton->isHidden() &&
              setup->connectButton->isEnabled());
    // Stands in for a plugin that was authorised from a certain vault. The vault name is stored as
    // the grant's instance, and the Connect after Revoke has to find it again.
    const auto token = store->mintGrant("md.obsidian.plugin.quorline", "unverified:md.obsidian.plugin.quorline",
                                        "Obsidian", QStringLiteral("My Notes & Ideas/ü"));
    pane.reload();
    check("connections: Obsidian authorization completes the setup page and offers Revoke in the list",
          setup->status->text() == L("Connected") && setup->connectButton->text() == L("Done") &&
              obsidianRow.button->text() == L("Revoke"));
    obsidianRow.button->click();
    check("connections: instance connect: Revoke took the grant",
          store->grants().empty() && token && store->isRecentlyRevoked(*token));
    // The same button is clicked twice in a row with different effects: first it revokes the
    // grant, and now, with no grant left, it opens the setup page.
    obsidianRow.button->click();
    // Fetched again because opening the setup page may have put another page object in its place.
    setup = pane.setupPage.get();
    if (setup) setup->connectButton->click();
    // The two opened URLs are those of the first Connect, without a vault, and of this one. The
    // grant itself is gone by now, so the name has to come from what the store remembers beyond
    // it.
    check("connections: instance connect: after Revoke, Connect names the remembered vault, exactly encoded",
          rig->clock->opened.size() == 2 &&
              lastOpened(*rig) == "obsidian://quorline-connect?requestId=" + rid(lastOpened(*rig)) +
                                      "&v=1&vault=My%20Notes%20%26%20Ideas%2F%C3%BC" &&
              rig->clock->activated == QList<bool>{false, false},
          [&] { return Describe::optionalText(lastOpened(*rig)); });
    // The extra vault item must not get in the way of the match: the hello echoes only the request
    // id. An empty pane.connecting shows that the pane was told about the end.
    auto c8 = rig->conn(8, 500, true);
    rig->router->helloWakeRequestId(c8, rid(lastOpened(*rig)));
    rig->router->connectionReady(c8);
    check("connections: instance connect: the addressed wake is still claimed by its request id",
          pane.connecting.empty() && ConnectTestsC::Rig::requests(c8).isEmpty());

    // A fresh rig has an empty opened list, so the single entry checked below can only be the URL
    // of the hotkey press.
    auto second = obsidianRig();
    second->router->catalogWakeTemplate = [](const QString& id) { return ConnectCatalogEntry::wakeTemplate(id); };
    second->press(ConnectTestsC::front(500, QStringLiteral("md.obsidian"), obsidianURL()));
    const auto hotkeyURL = lastOpened(*second);
    check("connections: instance connect: a hotkey wake never carries vault=, even with an instance known",
          second->clock->opened.size() == 1 && store->lastInstance(row->clientIds) &&
              hotkeyURL == "obsidian://quorline-connect?requestId=" + rid(hotkeyURL) + "&v=1" &&
              !hotkeyURL->contains("vault"),
          [&] { return Describe::optionalText(hotkeyURL); });
    QDir(dir).removeRecursively();
}

// Runs the wake against the fixture's server with raw clients instead of calling the router's
// connection methods directly. The same revoked token is sent twice: first after a wake straight
// from the router, then after a click on Connect in the pane.
void connectThroughServer() {
    auto f = ConnectTestsA::Fixture::make();
    if (!f) {
        check("connections: server: fixture", false);
        return;
    }
    const QString readerTemplate = QStringLiteral("readerapp://quorline-connect?requestId={id}&v=1");
    const QString readerApp = QStringLiteral("/Applications/Reader.app");
    auto clock = std::make_shared<ConnectTestsC::Clock>();
    clock->handlerId = QStringLiteral("com.example.reader.app");
    // Accepts any process, so in this group a hello is matched to its wake by the request id
    // alone.
    clock->resolve = [](pid_t, const Frontmost&) { return true; };
    auto router = HotkeyRouter::make(clock);
    auto server = f->server;
    auto store = f->store;
    // Router and server need each other: the router reads the live connections, and the server
    // passes on what arrives through its hotkey member. Both links have to exist before the first
    // woken hello.
    router->connections = [server] { return server->connections(); };
    router->settings = [store] { return store->settings(); };
    router->catalogWakeTemplate = [readerTemplate](const QString&) -> std::optional<QString> { return readerTemplate; };
    server->hotkey = router;
    f->ui->mode = ConnectTestsA::FakeConsentUI::Mode::allow;

    // Builds both woken hellos from the same parts, so the refusal and the later welcome cannot
    // come from a difference in the message form.
    auto hello = [](const QString& requestId, const QString& token) {
        ConnectMessage m = ConnectTestsA::Fixture::hello("com.example.reader", "Test App", token);
        m["wakeRequestId"] = JSONValue(requestId);
        m["capabilities"] = JSONValue(JSONArray{JSONValue("word-events"), JSONValue("hotkey-target")});
        return m;
    };
    const auto shake = f->handshake("com.example.reader");
    if (!shake) {
        check("connections: server: handshake", false);
        f->tearDown();
        return;
    }
    const QString token = shake->token;
    // Turns the token just received into a recently revoked one. The copy made above is what the
    // following hellos present.
    if (!store->grants().empty()) store->revoke(store->grants().front().id);
    (void)shake->client->readUntilClosed(2);

    std::vector<End> list;
    // Goes to the router directly and not through the pane, so nothing lifts the cool-down after
    // the revocation. The server must refuse the hello, and the wake must end as declined.
    router->wakeToConnect(readerApp, "com.example.reader.app", true, std::nullopt,
                          [&list](End e) { list.push_back(e); });
    RawTestClient* second = f->client();
    if (!second) {
        check("connections: server: connect", false);
        f->tearDown();
        return;
    }
    ConnectTestsA::sendQuietly(
        second,
        hello(rid(clock->opened.isEmpty() ? std::nullopt : std::optional<QString>(clock->opened.last().url)), token));
    const auto refused = second->readUntilClosed(2);
    const bool revokedLast =
        !refused.messages.empty() && refused.messages.back().string("reason") == QStringLiteral("revoked");
    check("connections: server: within the cool-down a woken hello with the old token is refused",
          revokedLast && list == std::vector<End>{End::declined}, [&] {
              QStringList printed;
              for (const auto& m : refused.messages) printed << ConnectTestsA::printed(m);
              return Describe::list(printed) + " " + ends(list);
          });

    ConnectionsPane pane({entry(false, page(), {"com.example.reader"}, readerTemplate)});
    pane.store = [store] { return store; };
    pane.router = [router] { return router; };
    pane.appURL = [readerApp](const QString&) -> std::optional<QString> { return readerApp; };
    pane.declaresConnect = [](const QString&) { return true; };
    pane.launch = [](const QString&) {};
    pane.reload();
    // The user's click is what changes the answer: the same old token was refused a moment ago and
    // now leads to a consent request.
    pane.rows[0]->button->click();
    // The clock still holds the URL of the refused wake as well, so the id has to come from the
    // last entry.
    const auto woken = clock->opened.isEmpty() ? std::nullopt : std::optional<QString>(clock->opened.last().url);
    RawTestClient* third = f->client();
    if (!third) {
        check("connections: server: connect", false);
        f->tearDown();
        return;
    }
    ConnectTestsA::sendQuietly(third, hello(rid(woken), token));
    std::vector<std::optional<ConnectMessage>> answers;
    // Waits up to 3 seconds for each of the three expected answers. The further half second after
    // them is there to catch a readRequest, which must not come.
    for (int i = 0; i < 3; ++i) answers.push_back(third->next(3));
    const auto fourth = third->next(0.5);
    // A missing answer gives nullopt instead of being dereferenced, so a short exchange fails the
    // check with a readable message.
    auto typeAt = [&](size_t i) -> std::optional<QString> {
        return i < answers.size() && answers[i] ? answers[i]->messageType() : std::nullopt;
    };
    // Two consent requests are expected in total: one from the first handshake and one from this
    // hello. The refused hello in between must not have asked the user.
    check("connections: server: after Connect the woken hello is asked (consent), welcomed, and gets no readRequest",
          woken && woken->startsWith("readerapp://quorline-connect?requestId=") && typeAt(0) == "consentPending" &&
              typeAt(1) == "consentGranted" && typeAt(2) == "welcome" && !fourth && f->ui->requests.size() == 2,
          [&] {
              return Describe::optionalText(typeAt(0)) + " " + Describe::optionalText(typeAt(2)) + " " +
                     (fourth ? ConnectTestsA::printed(*fourth) : QStringLiteral("nil"));
          });
    const auto state = pane.states.find("reader");
    check("connections: server: the row is Connected, and no session was started",
          state != pane.states.end() && state->second.kind() == ConnectionState::Case::connected &&
              f->sink->received.empty() && !router->press && router->history.empty() && !router->connectWake);
    // From the moment the fixture exists, each way out of this function tears it down, including
    // the early returns.
    f->tearDown();
}

}  // namespace ConnectTestsConnections
