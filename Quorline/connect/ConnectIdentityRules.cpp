// The identity rules of Connect clients: who a peer is from its code
// signature, and the bridge look-through.
#include "connect/ClientText.h"
#include "connect/ConnectCodeInfo.h"
#include "connect/ConnectRecords.h"
#include "platform/desktop/AppBundle.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/process/CodeSignature.h"
#include "platform/process/SocketPeer.h"

const QString& ConnectIdentity::bridgeSigningId() {
    static const QString id = QStringLiteral("com.fenwixlabs.quorline.browser-bridge");
    return id;
}

std::optional<QString> ConnectIdentity::ownTeamId() {
    static const std::optional<QString> team = []() -> std::optional<QString> {
        const auto own = CodeSignature::own();
        if (own && own->teamIdentifier && !own->teamIdentifier->isEmpty()) return own->teamIdentifier;
        return std::nullopt;
    }();
    return team;
}

std::optional<ConnectCodeInfo> ConnectIdentity::resolveCode(int fd, std::optional<pid_t> peerPid) {
    const auto info = CodeSignature::guest(fd, peerPid);
    if (!info) return std::nullopt;
    ConnectCodeInfo code(info->teamIdentifier, info->identifier);
    if (info->mainExecutable) code.bundlePath = enclosingApp(*info->mainExecutable);
    if (!code.bundlePath) {
        // Here an application is its desktop entry: the one the peer's own
        // process runs. A parent's is never borrowed: a command-line client
        // would be shown as the terminal it runs in, with its icon and path.
        std::optional<pid_t> process = peerPid;
        if (fd >= 0)
            if (const auto cred = SocketPeer::credentials(fd); cred && cred->pid > 0) process = cred->pid;
        if (process)
            if (const auto entry = DesktopEntry::forPid(*process, 0)) code.bundlePath = entry->path;
    }
    if (!info->certificateSummaries.isEmpty())
        code.developerName = developerNameFromCertificate(info->certificateSummaries.first(), code.teamId);
    return code;
}

std::optional<QString> ConnectIdentity::enclosingApp(const QString& path) {
    // The outermost bundle wins: the first "*.app" component from the root.
    const QStringList parts = path.split('/');
    QString prefix;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) prefix += '/';
        prefix += parts[i];
        if (AppBundle::hasAppExtension(parts[i])) return prefix;
    }
    return std::nullopt;
}

std::optional<QString> ConnectIdentity::developerNameFromCertificate(const QString& summary, const std::optional<QString>& teamId) {
    if (!teamId || teamId->isEmpty()) return std::nullopt;
    const QString ending = " (" + *teamId + ")";
    if (!summary.endsWith(ending)) return std::nullopt;
    const QString rest = summary.left(summary.size() - ending.size());
    const qsizetype colon = rest.indexOf(QLatin1String(": "));
    if (colon < 0) return std::nullopt;
    const QString name = rest.mid(colon + 2).trimmed();
    if (name.isEmpty()) return std::nullopt;
    return name.left(64);
}

ConnectIdentity ConnectIdentity::make(const std::optional<ConnectCodeInfo>& code, const QString& clientId) {
    if (code && code->verified())
        return ConnectIdentity{*code->teamId + ":" + *code->signingId, true, code->bundlePath, code->developerName, code->via};
    // The client names its own id: what ends up in logs, prompts and the
    // Connections pane carries none of its control or bidi characters.
    return ConnectIdentity{"unverified:" + ClientText::filtered(clientId), false,
                           code ? code->bundlePath : std::nullopt, std::nullopt, std::nullopt};
}

std::optional<std::optional<ConnectCodeInfo>> ConnectIdentity::lookThroughBridge(
    const std::optional<ConnectCodeInfo>& code, const std::optional<QString>& ownTeamId, std::optional<pid_t> peerPid,
    const std::function<std::optional<pid_t>(pid_t)>& parentPid,
    const std::function<std::optional<ConnectCodeInfo>(pid_t)>& parentCode) {
    const bool isBridge = code && code->verified() && ownTeamId && !ownTeamId->isEmpty() && *code->teamId == *ownTeamId &&
                          *code->signingId == bridgeSigningId();
    if (!isBridge) return std::nullopt;
    // Present but empty: the bridge, with no browser whose identity it may carry.
    const std::optional<std::optional<ConnectCodeInfo>> refused(std::in_place, std::nullopt);
    if (!peerPid || !parentPid) return refused;
    const auto parent = parentPid(*peerPid);
    if (!parent || *parent < 2 || !parentCode) return refused;
    auto browser = parentCode(*parent);
    if (!browser || !browser->verified()) return refused;
    browser->via = *ownTeamId + ":" + bridgeSigningId();
    return std::optional<std::optional<ConnectCodeInfo>>(std::in_place, std::move(browser));
}
