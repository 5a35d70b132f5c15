/*
 * Decides whether a pre-approval covers a connecting client, refusing at the first test that
 * fails.
 */
#include "connect/ConnectCodeInfo.h"

bool ConnectPreapproval::admits(const QString& clientId, const std::optional<ConnectCodeInfo>& code,
                                const QDateTime& now) const {
    if (!(now < expires)) return false;
    if (!clientIds.contains(clientId)) return false;
    if (!code || !code->verified()) return false;
    // verified() has established that both optionals hold a value.
    if (*code->teamId != teamId) return false;
    const QString& signing = *code->signingId;
    // With prefix "a.b", "a.b.c" passes and "a.bc" does not.
    return signing == signingIdPrefix || signing.startsWith(signingIdPrefix + '.');
}
