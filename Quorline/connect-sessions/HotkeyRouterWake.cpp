// The wakes of the hotkey router: the press that finds no connected client
// opens the application's wake URL and waits for its hello; the Connections
// pane's connect-only wake does the same without reading.
#include "connect-sessions/HotkeyRouter.h"
#include "connect/ConnectConnection.h"

namespace {

QString schemeOf(const QString& url) {
    const qsizetype colon = url.indexOf(QLatin1String("://"));
    return colon > 0 ? url.left(colon) : QStringLiteral("-");
}

}  // namespace

// Reached when no connected client matched, so `candidates` is empty: once the woken client is
// asked, a decline has nobody to pass to and ends the press.
void HotkeyRouter::wake(const Press& p) {
    if (!p->frontmost || !p->frontmost->bundleURL) return conclude(p, Outcome::fellBack(QStringLiteral("noTarget")));
    const Frontmost& app = *p->frontmost;
    const QString requestId = newRequestId();
    std::optional<QString> url;
    // A declaration, once found, decides alone: if it is unusable or names no scheme the press
    // ends as "noTarget", and the catalog is not tried. The catalog serves only applications
    // without a declaration, and only where hotkeyMayWake agrees.
    if (const auto declaration = env->declaration(*app.bundleURL)) {
        if (declaration->usable() && declaration->wakeURLScheme)
            url = HotkeyDeclaration::wakeURL(*declaration->wakeURLScheme, requestId, 1);
    } else if (app.bundleId && hotkeyMayWake(*app.bundleId)) {
        if (const auto templ = catalogWakeTemplate(*app.bundleId)) url = HotkeyDeclaration::wakeURL(*templ, requestId);
    }
    if (!url) return conclude(p, Outcome::fellBack(QStringLiteral("noTarget")));
    // Set before the open, because a hello is matched against this id and flag. `viaWake` stays
    // set after the wake is over, so conclude can log how the reading was reached.
    p->requestId = requestId;
    p->waking = true;
    p->viaWake = true;
    const QString n = "#" + QString::number(p->number);
    // The URL is opened only if it would go to the application in front. Another application may
    // have registered the same scheme and would then receive the request id. An application
    // without a bundle id cannot be compared and counts as a mismatch.
    const auto handler = env->handler(*url, *app.bundleURL);
    if (!handler) {
        log(n + " wake skipped (noHandler)");
        return conclude(p, Outcome::fellBack(QStringLiteral("noHandler")));
    }
    if (!app.bundleId || *handler != *app.bundleId) {
        log(n + " wake skipped (handlerMismatch)");
        return conclude(p, Outcome::fellBack(QStringLiteral("handlerMismatch")));
    }
    p->wakeOpenedAt = env->now();
    log(n + " wake " + schemeOf(*url) + ":// req=" + requestId);
    std::weak_ptr<HotkeyRouter> weakSelf = weak_from_this();
    std::weak_ptr<PendingRequest> weakPress = p;
    env->open(*url, *app.bundleURL, false, [weakSelf, weakPress, requestId](bool ok) {
        if (ok) return;
        auto self = weakSelf.lock();
        auto p = weakPress.lock();
        // A failure report is ignored once a hello has arrived: the client is evidently running,
        // and its connection now decides the press.
        if (!self || !p || p->done || !p->waking || p->requestId != requestId || p->wakeConnId) return;
        self->log("#" + QString::number(p->number) + " wake failed");
        self->conclude(p, Outcome::fellBack(QStringLiteral("wakeFailed")));
    });
    // The completion may already have run inside open and concluded the press, so the timer is
    // armed only while the press still waits for a hello.
    if (!p->done && p->waking && !p->wakeConnId) arm(p, wakeMs);
}

// Ties a new connection to the wake that caused it. The id alone is not enough: the connection
// must also resolve to the application that was woken. If it does not, the wake stays pending with
// its timer running, so the right client can still answer. A second hello with an id already
// matched falls through to the last log line.
void HotkeyRouter::helloWakeRequestId(const Connection& connection, const QString& requestId) {
    const QString conn = "conn#" + QString::number(connection->id());
    if (connectWake && connectWake->requestId == requestId && !connectWake->connId) {
        if (!resolves(*connection, connectWake->app)) {
            log(conn + " wakeRequestId does not resolve to the app asked to connect; ordinary hello");
            return;
        }
        // With the hello the time limit is over. The wake now ends when this connection becomes
        // ready, is denied consent or closes, or when a new wake replaces it.
        connectWake->connId = connection->id();
        if (connectWake->timer) env->cancel(connectWake->timer);
        connectWake->timer.reset();
        log("connect-only wake → hello " + conn + " +" + QString::number(elapsedMs(connectWake->openedAt)) + "ms");
        return;
    }
    const Press p = press;
    if (isLive(p) && p->waking && p->requestId == requestId && !p->wakeConnId && p->frontmost) {
        if (!resolves(*connection, *p->frontmost)) {
            log(conn + " wakeRequestId does not resolve to the frontmost app; ordinary hello");
            return;
        }
        p->wakeConnId = connection->id();
        if (p->timer) env->cancel(p->timer);
        // No timer runs from here until connectionReady asks the client and arms the answer timer.
        p->timer.reset();
        log("#" + QString::number(p->number) + " wake → hello " + conn + " +" +
            QString::number(elapsedMs(p->wakeOpenedAt)) + "ms req=" + requestId);
        return;
    }
    log(conn + " wakeRequestId matches no pending wake; ordinary hello");
}

// The user may take any time over a consent prompt, so the wake's time limit must not run
// meanwhile. The press stays pending until the connection is ready, denied or closed, or a newer
// press or a cancel ends it.
void HotkeyRouter::connectionConsentPending(const Connection& connection) {
    const Press p = press;
    if (!isLive(p) || !p->waking || p->wakeConnId != connection->id()) return;
    if (p->timer) env->cancel(p->timer);
    p->timer.reset();
    log("#" + QString::number(p->number) + " wake budget suspended for consent conn#" +
        QString::number(connection->id()));
}

void HotkeyRouter::connectionConsentDenied(const Connection& connection) {
    if (connectWake && connectWake->connId == connection->id())
        return endConnectWake(connectWake, ConnectWake::End::declined);
    const Press p = press;
    if (!isLive(p) || !p->waking || p->wakeConnId != connection->id()) return;
    // Counted from the press, not from the prompt. With lateConsentMs at 3000, a refusal after
    // 2500 ms still runs the fallback; one after 8000 ms ends silently, so a reading does not
    // start long after the key was pressed.
    const bool inTime = elapsedMs(p->startedAt) <= quint64(std::max(0, lateConsentMs));
    conclude(p, Outcome::fellBack(inTime ? QStringLiteral("consentDenied") : QStringLiteral("superseded-late")));
}

// The woken client is asked under the request id its wake URL carried, not a fresh one. A client
// that does not announce hotkey-target cannot take the request, so the press falls back.
void HotkeyRouter::connectionReady(const Connection& connection) {
    if (connectWake && connectWake->connId == connection->id())
        return endConnectWake(connectWake, ConnectWake::End::connected);
    const Press p = press;
    if (!isLive(p) || !p->waking || p->wakeConnId != connection->id() || !p->requestId) return;
    if (connection->capabilities.contains(QStringLiteral("hotkey-target"))) return ask(p, connection, *p->requestId);
    log("#" + QString::number(p->number) + " woken conn#" + QString::number(connection->id()) +
        " did not announce hotkey-target");
    conclude(p, Outcome::fellBack(QStringLiteral("noTarget")));
}

// By value, because callers pass `connectWake` itself, which is cleared here. A wake that was
// replaced no longer equals `connectWake` and is ignored. onEnd runs last, so it may start another
// wake at once.
void HotkeyRouter::endConnectWake(std::shared_ptr<ConnectWake> wake, ConnectWake::End end) {
    if (!wake || wake != connectWake) return;
    if (wake->timer) env->cancel(wake->timer);
    wake->timer.reset();
    connectWake.reset();
    log("connect-only wake ended " + ConnectWake::name(end));
    if (wake->onEnd) wake->onEnd(end);
}

// Reports in two ways: a wake that cannot start is told by the return value alone and onEnd is not
// called; after `woken` the ending comes through onEnd, which may already have run before this
// returns if the open failed at once.
ConnectWake::Start HotkeyRouter::wakeToConnect(const QString& appURL, const QString& bundleId, bool activates,
                                               const std::optional<WakeQueryItem>& instance,
                                               std::function<void(ConnectWake::End)> onEnd) {
    // One connect-only wake at a time. The old one is dropped without a call to its onEnd, even if
    // the new one then cannot start.
    if (connectWake) {
        if (connectWake->timer) env->cancel(connectWake->timer);
        connectWake.reset();
        log(QStringLiteral("connect-only wake replaced"));
    }
    const QString requestId = newRequestId();
    std::optional<QString> url;
    const bool addressed = instance && instance->value;
    // The declaration comes first, as in wake, but hotkeyMayWake is not consulted for the catalog.
    // The instance item is added only to a catalog URL, and if it cannot be added the plain URL is
    // used.
    if (const auto declaration = env->declaration(appURL)) {
        if (declaration->usable() && declaration->wakeURLScheme)
            url = HotkeyDeclaration::wakeURL(*declaration->wakeURLScheme, requestId, 1);
    } else if (const auto templ = catalogWakeTemplate(bundleId)) {
        url = HotkeyDeclaration::wakeURL(*templ, requestId);
        if (url && addressed)
            if (auto withItem = HotkeyDeclaration::addressing(*url, instance->name, *instance->value)) url = withItem;
    }
    if (!url) {
        log("connect-only wake: " + bundleId + " declares no wake URL");
        return ConnectWake::Start::noWakeURL;
    }
    const auto handler = env->handler(*url, appURL);
    if (!handler) {
        log(QStringLiteral("connect-only wake skipped (noHandler)"));
        return ConnectWake::Start::noHandler;
    }
    if (*handler != bundleId) {
        log(QStringLiteral("connect-only wake skipped (handlerMismatch)"));
        return ConnectWake::Start::handlerMismatch;
    }
    auto wake = std::make_shared<ConnectWake>(requestId, Frontmost(std::nullopt, bundleId, appURL, false), env->now(),
                                              std::move(onEnd));
    // Stored before the open, so a completion that runs inside it finds the wake it belongs to.
    connectWake = wake;
    log("connect-only wake " + schemeOf(*url) + ":// req=" + requestId + (activates ? " activating" : "") +
        (instance ? " addressed" : ""));
    std::weak_ptr<HotkeyRouter> weakSelf = weak_from_this();
    std::weak_ptr<ConnectWake> weakWake = wake;
    env->open(*url, appURL, activates, [weakSelf, weakWake](bool ok) {
        if (ok) return;
        auto self = weakSelf.lock();
        auto wake = weakWake.lock();
        if (!self || !wake || wake != self->connectWake || wake->connId) return;
        self->log(QStringLiteral("connect-only wake failed"));
        self->endConnectWake(wake, ConnectWake::End::noAnswer);
    });
    // Skipped if the open already failed and ended the wake. The limit covers only the wait for
    // the hello; helloWakeRequestId cancels it.
    if (wake == connectWake && !wake->connId) {
        wake->timer = env->after(connectWakeMs, [weakSelf, weakWake] {
            auto self = weakSelf.lock();
            auto wake = weakWake.lock();
            if (!self || !wake || wake != self->connectWake || wake->connId) return;
            wake->timer.reset();
            self->log("connect-only wake: no hello in " + QString::number(self->connectWakeMs) + "ms");
            self->endConnectWake(wake, ConnectWake::End::noAnswer);
        });
    }
    return ConnectWake::Start::woken;
}
