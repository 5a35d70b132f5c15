#pragma once
// The secret this application shares with its speech engine: a random token
// in "engine.secret" (0600) in the support folder, written before the engine
// starts and read again by the engine whenever it changes. A request proves
// it knows the secret, and a reply proves the same back, with an HMAC over a
// fresh nonce, so the token itself never goes on the wire and a program
// squatting on the engine's port learns nothing it could replay.
// Any thread.
#include <QByteArray>
#include <QString>
#include <optional>

namespace EngineSecret {

QString path();
// The secret (64 lower-case hex digits), written first when the file is
// missing or unusable: not a regular file of this user, readable by others,
// or not a token. None when it cannot be written.
std::optional<QByteArray> ensure();
// 32 random bytes from the system's secure source as hex; none when it fails.
std::optional<QByteArray> newNonce();
// Lower-case hex HMAC-SHA-256 under the secret of `label` "\n" `nonce`; the
// engine computes the same ("request" for a request, "reply" for a reply).
QByteArray proof(const QByteArray& secret, const QByteArray& label, const QByteArray& nonce);

}  // namespace EngineSecret
