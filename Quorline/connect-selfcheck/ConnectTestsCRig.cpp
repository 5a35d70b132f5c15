/*
 * Ties a real HotkeyRouter to a fake clock and a fake session control, so that a scenario can
 * press the hotkey and then read what the router did. The rig's constructor points the router's
 * hooks at its own fields: connections and settings flow in, log lines and Safari wakes flow out.
 * A scenario adds connections, calls press, then looks at the messages sent, the fallback count or
 * the router's history. The hooks hold the rig's address, so it can't be copied and wakeRig hands
 * it out by pointer.
 */
#include "connect-selfcheck/ConnectTestsCRig.h"

#include <QUrl>
#include <QUrlQuery>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>

#include "selfcheck/UnitTests.h"

namespace ConnectTestsC {

void Sessions::toggleActive() {
    ++toggles;
    // Any phase but paused becomes paused, and that includes having no phase: none, paused,
    // playing, paused.
    phase = phase == SessionPhase::paused ? SessionPhase::playing : SessionPhase::paused;
}

void Sessions::preemptByQuorline() {
    ++preempts;
    owner.reset();
    phase.reset();
}

Rig::Rig() : clock(std::make_shared<Clock>()), sessions(std::make_shared<Sessions>()) {
    router = HotkeyRouter::make(clock);
    router->sessions = sessions;
    // The rig outlives its router's calls: every scenario holds it throughout.
    router->connections = [this] { return conns; };
    // Read at each call, so a scenario can change the settings after the rig is built.
    router->settings = [this] { return settings; };
    router->log = [this](const QString& line) { logs << line; };
    router->wakeSafariExtension = [this] { ++safariWakes; };
}

std::shared_ptr<ConnectConnection> Rig::conn(int id, pid_t pid, bool target, quint64 inbound,
                                             ConnectConnection::Phase phase, bool ownSafari) {
    // The target flag decides just the hotkey-target capability; word-events is present either
    // way.
    QSet<QString> caps{QStringLiteral("word-events")};
    if (target) caps.insert(QStringLiteral("hotkey-target"));
    auto c = ConnectConnection::makeForTests(id, pid, phase, caps, inbound, quint64(id), QStringLiteral("test.client"),
                                             QStringLiteral("Test"), std::nullopt, ownSafari);
    conns.push_back(c);
    return c;
}

void Rig::press(const std::optional<Frontmost>& frontmost) {
    router->handlePress(frontmost, [this] { ++fallbacks; });
}

QList<ConnectMessage> Rig::requests(const std::shared_ptr<ConnectConnection>& c) {
    QList<ConnectMessage> out;
    for (const ConnectMessage& m : c->sentForTests()) {
        if (m.string(QStringLiteral("type")) == QStringLiteral("readRequest")) out << m;
    }
    return out;
}

std::optional<QString> Rig::lastRid(const std::shared_ptr<ConnectConnection>& c) {
    const auto all = requests(c);
    if (all.isEmpty()) return std::nullopt;
    return all.last().string(QStringLiteral("requestId"));
}

std::optional<PendingRequest::Outcome> Rig::last() const {
    if (router->history.empty()) return std::nullopt;
    return router->history.back();
}

void check(const QString& name, bool condition, const std::function<QString()>& detail) {
    UnitTests::check(name, condition, detail);
}

QString rid(const std::shared_ptr<ConnectConnection>& c) { return Rig::lastRid(c).value_or(QString()); }

Frontmost front(pid_t pid, std::optional<QString> bundleId, std::optional<QString> bundleURL, bool isSelf) {
    return Frontmost(pid, std::move(bundleId), std::move(bundleURL), isSelf);
}

std::unique_ptr<Rig> wakeRig(const std::optional<HotkeyDeclaration>& declaration) {
    auto rig = std::make_unique<Rig>();
    rig->clock->decl = declaration;
    // The same id that front() uses by default, so the frontmost application is also the one that
    // handles the scheme unless a scenario says otherwise.
    rig->clock->handlerId = QStringLiteral("com.example.notes");
    return rig;
}

QString requestIdOf(const QString& url) {
    // Strict parsing turns a malformed URL into an empty id instead of repairing it.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return {};
    return QUrlQuery(parsed).queryItemValue(QStringLiteral("requestId"), QUrl::FullyDecoded);
}

std::optional<HotkeyDeclaration> declarationWith(const std::optional<QString>& scheme) {
    QVariantMap inner{{"Versions", QVariantList{1}}, {"HotkeyTarget", true}};
    // Without a scheme the key is absent, which lets a scenario test an application that can't be
    // woken by URL.
    if (scheme) inner.insert("WakeURLScheme", *scheme);
    return HotkeyDeclaration::fromInfoDictionary(QVariantMap{{HotkeyDeclaration::infoPlistKey(), inner}});
}

}  // namespace ConnectTestsC
