// Suite C's router groups on wakes, reviewed outcomes, browsers and the
// router's log lines.
#include "connect-selfcheck/ConnectTestsCRig.h"
#include "connect-selfcheck/TestApplications.h"

namespace ConnectTestsC {
namespace {

using Outcome = PendingRequest::Outcome;
using Phase = ConnectConnection::Phase;

// Notes as this desktop records it, for the length of a group: its desktop
// entry, which its window in front stands for and its wake is opened with.
class Notes {
public:
    // Adding the entry can fail and leave it empty. Nothing is reported here; front() then
    // describes a window without an application, and the checks that expect a wake fail.
    Notes()
        : entry(apps.add(QStringLiteral("com.example.notes"), QStringLiteral("Notes"), QStringLiteral("notes %u"),
                         {QStringLiteral("MimeType=x-scheme-handler/notesapp;")})) {}
    // Without the entry the window in front belongs to no application.
    Frontmost front() const {
        // Pid 500 is the one the groups give to connections that should resolve. The namespace has
        // to be spelled out because this method hides the free function of the same name.
        return entry ? ConnectTestsC::front(500, entry->applicationId(), entry->path)
                     : ConnectTestsC::front(500, std::nullopt, std::nullopt);
    }
    // The path a wake is expected to be opened with; routerWake compares it with the app recorded
    // for the opened URL.
    QString url() const { return apps.pathOf(QStringLiteral("com.example.notes")); }

private:
    // Must stay declared before entry: members are initialised in declaration order, and entry is
    // filled by a call on apps.
    ConnectSelfCheck::TestApplications apps;
    std::optional<DesktopEntry> entry;
};

// Reads the first wake only. The result is empty when nothing was opened, so a check fails instead
// of reading past the end.
QString wakeId(const Rig& rig) {
    return rig.clock->opened.isEmpty() ? QString() : requestIdOf(rig.clock->opened[0].url);
}

bool hasQueryItem(const QString& url, const QString& item) {
    const qsizetype q = url.indexOf('?');
    return q >= 0 && url.mid(q + 1).split('&').contains(item);
}

// Used for the detail text of a failing check; the quotes keep empty lines and line ends visible.
QString quotedList(const QStringList& lines) {
    QStringList quoted;
    for (const QString& l : lines) quoted << "\"" + l + "\"";
    return "[" + quoted.join(", ") + "]";
}

}  // namespace

// With no connection to ask at the press, the router opens the declared scheme and waits for the
// application to connect. The woken side then goes through helloWakeRequestId, possibly
// connectionConsentPending, and connectionReady, which sends the readRequest. The blocks break
// this chain at one point after another and check that each break gives one fallback with its own
// reason.
void routerWake() {
    const Notes notes;
    const auto frontF = [&] { return notes.front(); };
    const auto d = declarationWith(QStringLiteral("notesapp"));
    // This declaration has no scheme, so there is no URL to build from it; the block on unusable
    // declarations swaps it in.
    const auto u = declarationWith(std::nullopt);
    {
        auto rig = wakeRig(d);
        rig->press(frontF());
        const auto& opened = rig->clock->opened;
        const QString url = opened.isEmpty() ? QString() : opened[0].url;
        check(
            "connect: router: wake URL <scheme>://quorline-connect/read?requestId=…&v=1 opened with the frontmost "
            "bundle",
            opened.size() == 1 && opened[0].app == notes.url() &&
                url.startsWith(QLatin1String("notesapp://quorline-connect/read?")) &&
                hasQueryItem(url, QStringLiteral("v=1")) && !wakeId(*rig).isEmpty() &&
                rig->clock->handlerLookups == 1 && rig->fallbacks == 0);
        const QString id = wakeId(*rig);
        // Pid 900 is not the pid in front. Knowing the wake id is not enough: the press stays open
        // and goes on waiting for a connection that resolves.
        auto c7 = rig->conn(7, 900, true, 0, Phase::awaitingHello());
        rig->router->helloWakeRequestId(c7, id);
        rig->router->connectionReady(c7);
        check("connect: router: wakeRequestId from a connection that does not resolve is an ordinary hello",
              Rig::requests(c7).isEmpty() && rig->router->press != nullptr);
        auto c8 = rig->conn(8, 500, true, 0, Phase::awaitingHello());
        // 400 of the 1500 ms have passed when consent begins, and the next 60000 ms must not
        // count. Without the suspension the wake would time out while the person is still reading
        // the question.
        rig->clock->advance(400);
        rig->router->helloWakeRequestId(c8, id);
        rig->router->connectionConsentPending(c8);
        rig->clock->advance(60000);
        const bool waited = rig->fallbacks == 0 && rig->router->press != nullptr;
        rig->router->connectionReady(c8);
        // The request carries the id from the wake URL, not a fresh one, so the client can match
        // it to the wake it was started for.
        const auto sent = Rig::requests(c8);
        check("connect: router: wake budget suspended during consent; readRequest right after connectionReady",
              waited && !sent.isEmpty() && sent.first().string(QStringLiteral("requestId")) == id);
        // The answer limit of 300 ms starts with the readRequest, not with the press, which is by
        // now more than a minute old.
        rig->clock->advance(299);
        const bool claimed = rig->router->claimsRead(c8, id);
        rig->router->readOutcome(id, QStringLiteral("SW"));
        check("connect: router: wake → hello{wakeRequestId} → readRequest → read routed",
              claimed && rig->fallbacks == 0 && rig->last() == Outcome::routed(QStringLiteral("SW")));
    }
    {
        auto rig = wakeRig(d);
        rig->press(frontF());
        const int atPress = rig->fallbacks;
        // Both sides of the wake limit: 1499 ms is still waiting, 1501 ms has fallen back. The
        // count taken at the press shows that the fallback does not start alongside the wake.
        rig->clock->advance(1499);
        const int at1499 = rig->fallbacks;
        rig->clock->advance(2);
        check("connect: router: wake budget 1500 ms → fallback",
              atPress == 0 && at1499 == 0 && rig->fallbacks == 1 &&
                  rig->last() == Outcome::fellBack(QStringLiteral("wakeTimeout")));
    }
    {
        auto rig = wakeRig(d);
        rig->press(frontF());
        auto c8 = rig->conn(8, 500, true, 0, Phase::awaitingHello());
        rig->router->helloWakeRequestId(c8, wakeId(*rig));
        rig->router->connectionConsentPending(c8);
        // The clock has not moved, so the denial is prompt and the fallback still runs.
        // routerReview covers a denial that comes a minute later.
        rig->router->connectionConsentDenied(c8);
        check("connect: router: consentDenied on the woken connection → fallback",
              rig->fallbacks == 1 && rig->last() == Outcome::fellBack(QStringLiteral("consentDenied")));
    }
    {
        auto rig = wakeRig(d);
        rig->press(frontF());
        // The connection resolves and becomes ready but lacks hotkey-target, so it cannot be
        // asked. The press ends there instead of using up the wake limit.
        auto c8 = rig->conn(8, 500, false, 0, Phase::awaitingHello());
        rig->router->helloWakeRequestId(c8, wakeId(*rig));
        rig->router->connectionReady(c8);
        check("connect: router: woken connection without hotkey-target → fallback",
              rig->fallbacks == 1 && Rig::requests(c8).isEmpty());
    }
    {
        auto rig = wakeRig(d);
        // No application is registered for the scheme. This has to be found before the URL is
        // opened, since the check wants no open at all.
        rig->clock->handlerId.reset();
        rig->press(frontF());
        check("connect: router: noHandler → no open, silent fallback",
              rig->clock->opened.isEmpty() && rig->fallbacks == 1 &&
                  rig->last() == Outcome::fellBack(QStringLiteral("noHandler")));
    }
    {
        auto rig = wakeRig(d);
        // Another application handles the scheme than the one in front. Opening the URL would
        // start a program the person is not looking at.
        rig->clock->handlerId = QStringLiteral("com.other.app");
        rig->press(frontF());
        check("connect: router: handlerMismatch → no open, silent fallback",
              rig->clock->opened.isEmpty() && rig->fallbacks == 1 &&
                  rig->last() == Outcome::fellBack(QStringLiteral("handlerMismatch")));
    }
    {
        auto rig = wakeRig(d);
        rig->clock->decl = u;
        rig->press(frontF());
        check("connect: router: unusable declaration → no handler lookup, no open, fallback",
              rig->clock->handlerLookups == 0 && rig->clock->opened.isEmpty() && rig->fallbacks == 1);
    }
    {
        auto rig = wakeRig(d);
        // The open itself reports failure, which ends the press as wakeFailed. The later advance
        // passes the wake limit and would reveal a timer left behind.
        rig->clock->openResult = false;
        rig->press(frontF());
        rig->clock->advance(5000);
        check("connect: router: open failure → exactly one fallback",
              rig->fallbacks == 1 && rig->last() == Outcome::fellBack(QStringLiteral("wakeFailed")));
    }
    {
        auto rig = wakeRig(d);
        // A plain pointer is enough for the callback, because the rig outlives the press that runs
        // it.
        Rig* r = rig.get();
        // Hello and ready arrive while the open call is still running, so the request is already
        // in its ask stage when the call returns. A wake timer started after that point would
        // belong to a stage that is over.
        rig->clock->onOpen = [r](const QString& url) {
            auto c9 = r->conn(9, 500, true, 0, Phase::awaitingHello());
            r->router->helloWakeRequestId(c9, requestIdOf(url));
            r->router->connectionReady(c9);
        };
        rig->press(frontF());
        // No connection when nothing was woken: the check fails, it does not crash.
        const auto c9 = rig->conns.empty() ? nullptr : rig->conns.back();
        const QString id = c9 ? rid(c9) : QString();
        // 250 ms is inside the 300 ms for an answer; the 5000 ms after the claim then pass the
        // wake limit as well.
        rig->clock->advance(250);
        const bool claimed = c9 && rig->router->claimsRead(c9, id);
        rig->router->readOutcome(id, QStringLiteral("SX"));
        rig->clock->advance(5000);
        check("connect: router: synchronous wake answer is not undercut by a stale wake timer",
              claimed && rig->fallbacks == 0);
    }
    {
        auto rig = wakeRig(d);
        // Both presses open a URL. The second supersedes the first without a fallback, then runs
        // into its own wake limit, which gives two opens and one fallback.
        rig->press(frontF());
        rig->press(frontF());
        rig->clock->advance(5000);
        check("connect: router: two presses during a wake → one fallback",
              rig->fallbacks == 1 && rig->clock->opened.size() == 2);
    }
}

// Covers endings that are neither an answer nor a timeout: Connect switched off, a denial that
// comes too late, a cancelled press. The last block checks how a session id chosen elsewhere
// appears in the log.
void routerReview() {
    const Notes notes;
    const auto frontF = [&] { return notes.front(); };
    const auto d = declarationWith(QStringLiteral("notesapp"));
    {
        // Two rigs, because the switch has to close two routes: a has a connection that could be
        // asked, b has none and would otherwise wake the application.
        auto a = wakeRig(d);
        auto candidate = a->conn(1, 500);
        a->settings.enabled = false;
        a->press(frontF());
        auto b = wakeRig(d);
        b->settings.enabled = false;
        b->press(frontF());
        check("connect: router: Connect switched off → immediate fallback, no readRequest, no wake",
              Rig::requests(candidate).isEmpty() && a->fallbacks == 1 && !a->router->press &&
                  b->clock->opened.isEmpty() && b->fallbacks == 1 &&
                  b->last() == Outcome::fellBack(QStringLiteral("disabled")));
    }
    {
        auto c = wakeRig(d);
        c->press(frontF());
        auto woken = c->conn(8, 500, true, 0, Phase::awaitingHello());
        c->router->helloWakeRequestId(woken, wakeId(*c));
        c->router->connectionConsentPending(woken);
        // The wake limit is suspended during consent, so the press is still open after a minute.
        // The denial then ends it without a fallback, since a panel would open long after the key
        // was pressed.
        c->clock->advance(60000);
        c->router->connectionConsentDenied(woken);
        // The history keeps this ending as fellBack with the reason superseded-late, while the log
        // line calls it superseded. The fallback counter stays at 0 in spite of the outcome's
        // name.
        const bool logged = !c->logs.filter(QStringLiteral("outcome superseded reason=superseded-late")).isEmpty();
        check("connect: router: consentDenied a minute after the press → no fallback (superseded-late)",
              c->fallbacks == 0 && !c->router->press &&
                  c->last() == Outcome::fellBack(QStringLiteral("superseded-late")) && logged,
              [&] { return quotedList(c->logs); });
    }
    {
        Rig rig;
        auto candidate = rig.conn(1, 500);
        rig.press(front(500));
        const QString id = rid(candidate);
        // Cancelling ends the press without running the fallback. The claim that follows uses the
        // right connection and id and is still refused, and the advance shows that no timer
        // survived.
        rig.router->cancelPress();
        const bool claimed = rig.router->claimsRead(candidate, id);
        rig.clock->advance(5000);
        check("connect: router: a cancelled press neither falls back nor accepts its read",
              !id.isEmpty() && !claimed && rig.fallbacks == 0 &&
                  rig.last() == Outcome::fellBack(QStringLiteral("cancelled")));
    }
    {
        Rig rig;
        auto candidate = rig.conn(1, 500);
        rig.press(front(500));
        const QString id = rid(candidate);
        // The claim has to come first, as in any read, for readOutcome to record a routed session.
        rig.router->claimsRead(candidate, id);
        const QString sentinel = QStringLiteral("SENTINEL secret text");
        rig.router->readOutcome(id, sentinel);
        // The outcome keeps the session id unchanged, while the log prints a token beginning with
        // '<' in its place. Both are checked, so the replacement must not reach the stored value.
        check("connect: log: a routed session id is logged as a safe token",
              rig.last() == Outcome::routed(sentinel) && !rig.logs.join(QString()).contains("SENTINEL") &&
                  !rig.logs.filter(QStringLiteral("outcome routed session=<")).isEmpty());
    }
}

// The extension connects from pid 900, which is not the browser's pid 700, so matching by process
// cannot link the two. Asking it depends on three things together: the connection is marked as our
// own, it offers hotkey-target, and Safari's bundle id is in front. The blocks take these away one
// at a time.
void routerBrowsers() {
    const Frontmost safari = front(700, HotkeyRouter::safariBundleId());
    const Frontmost chrome = front(701, QStringLiteral("com.google.Chrome"));
    // Same bundle id as above but pid 702, the pid the resolver of the bridge block accepts.
    const Frontmost servedChrome = front(702, QStringLiteral("com.google.Chrome"));
    auto browserRig = [] {
        auto rig = std::make_unique<Rig>();
        // Refuses every pair, so a request that is sent anyway must come from the rule for the own
        // extension.
        rig->clock->resolve = [](pid_t, const Frontmost&) { return false; };
        return rig;
    };
    // Both flags are on by default; a block that switches one off tests that condition alone.
    auto extension = [](Rig& rig, bool target = true, bool own = true) {
        return rig.conn(1, 900, target, 0, Phase::ready(), own);
    };
    {
        auto rig = browserRig();
        auto ext = extension(*rig);
        rig->press(safari);
        const auto sent = Rig::requests(ext);
        const ConnectMessage first = sent.isEmpty() ? ConnectMessage() : sent.first();
        check(
            "connect: router: own Safari extension is asked when Safari is frontmost, with the longer acceptedMs, and "
            "woken",
            first.integer(QStringLiteral("acceptedMs")) == 3000 && first.integer(QStringLiteral("answerMs")) == 300 &&
                rig->safariWakes == 1,
            [&] {
                QStringList parts;
                // Shows strings as they are and integers as digits; a value that is neither prints
                // as 0.
                for (const auto& [k, v] : first)
                    parts << k + "=" + (v.stringValue() ? *v.stringValue() : QString::number(v.intValue().value_or(0)));
                return "{" + parts.join(", ") + "} wakes=" + QString::number(rig->safariWakes);
            });
        const QString id = rid(ext);
        // Accepted at 50 ms and read at 2550 ms: too late for the normal 1500 ms, in time for the
        // 3000 ms this request carries.
        rig->clock->advance(50);
        rig->router->readAccepted(ext, id);
        rig->clock->advance(2500);
        const bool claimed = rig->router->claimsRead(ext, id);
        rig->router->readOutcome(id, QStringLiteral("S1"));
        check("connect: router: Safari read 2.5 s after the press is still in time",
              claimed && rig->fallbacks == 0 && rig->last() == Outcome::routed(QStringLiteral("S1")));
    }
    {
        auto rig = browserRig();
        auto ext = extension(*rig);
        rig->press(safari);
        rig->router->readAccepted(ext, rid(ext));
        // Accepted at once, then tested at 2999 and 3001 ms, so the longer limit also runs from
        // the press.
        rig->clock->advance(2999);
        const int at2999 = rig->fallbacks;
        rig->clock->advance(2);
        check(
            "connect: router: Safari accepted but no read in 3 s → panel fallback",
            at2999 == 0 && rig->fallbacks == 1 && rig->last() == Outcome::fellBack(QStringLiteral("acceptedTimeout")));
    }
    {
        auto rig = browserRig();
        auto ext = extension(*rig);
        rig->press(chrome);
        check("connect: router: own Safari extension is not asked for another app",
              Rig::requests(ext).isEmpty() && rig->safariWakes == 0 &&
                  rig->last() == Outcome::fellBack(QStringLiteral("noTarget")));
    }
    {
        auto rig = browserRig();
        // Pid and hotkey-target are the same as for the extension; only the mark for our own
        // client is missing.
        auto c = extension(*rig, true, false);
        rig->press(safari);
        check("connect: router: an unverified client does not stand for Safari",
              Rig::requests(c).isEmpty() && rig->last() == Outcome::fellBack(QStringLiteral("noTarget")));
    }
    {
        auto rig = browserRig();
        auto ext = extension(*rig, false);
        rig->press(safari);
        check("connect: router: own Safari extension without hotkey-target → panel",
              Rig::requests(ext).isEmpty() && rig->last() == Outcome::fellBack(QStringLiteral("noTarget")));
    }
    {
        Rig rig;
        // Peer 901 and window 702 are different processes, and only this pair resolves. The bridge
        // is therefore found by the resolver and gets 1500 ms instead of the extension's 3000.
        rig.clock->resolve = [](pid_t peer, const Frontmost& f) { return peer == 901 && f.pid == 702; };
        auto bridge = rig.conn(1, 901);
        rig.press(servedChrome);
        const auto sent = Rig::requests(bridge);
        check("connect: router: Chrome's bridge is asked with the normal budgets, no Safari wake",
              !sent.isEmpty() && sent.first().integer(QStringLiteral("acceptedMs")) == 1500 && rig.safariWakes == 0);
    }
    {
        auto rig = browserRig();
        auto ext = extension(*rig);
        // Owner 1 is the extension's connection. The resolver refuses it, so the toggle shows that
        // the rule for the own extension also decides whose session is in front.
        rig->sessions->owner = 1;
        rig->sessions->phase = SessionPhase::playing;
        rig->press(safari);
        check("connect: router: press in Safari during its own reading toggles it",
              rig->sessions->toggles == 1 && Rig::requests(ext).isEmpty() && rig->last() == Outcome::toggled());
    }
}

// Sends the same marked text through three fields a client controls: the detail of a decline, its
// reason, and the request id of a read. The log lines of all of them are then searched together.
void routerLog() {
    const QString sentinel = QStringLiteral("SENTINEL secret document text that must never be logged");
    Rig rig;
    auto candidate = rig.conn(1, 500);
    rig.press(front(500));
    const QString r1 = rid(candidate);
    // A known reason with free text as its detail: the log may show "declined other" but not the
    // text.
    rig.router->readDeclined(candidate, r1, QStringLiteral("other"), sentinel);
    rig.press(front(500));
    // The reverse case: the reason is free text, while the detail "Edit view" is one the log does
    // print.
    rig.router->readDeclined(candidate, rid(candidate), sentinel, QStringLiteral("Edit view"));
    rig.router->claimsRead(candidate, sentinel);
    const QString joined = rig.logs.join('\n');
    // Two words from the text are searched for, so a log that shortens it or prints only part of
    // it is caught as well.
    check("connect: log: no client-supplied text in hotkey log lines",
          !joined.contains("SENTINEL") && !joined.contains("secret"), [joined] { return joined; });
    // Without this check an empty log would pass the one above. The request id may appear because
    // the router made it, not the client.
    check("connect: log: lines carry front, pid, request id, reasons and timings",
          joined.contains("front=com.example.notes") && joined.contains("pid=500") && joined.contains("req=" + r1) &&
              joined.contains("declined other") && joined.contains("detail=Edit view") && joined.contains("ms"));
}

}  // namespace ConnectTestsC
