#pragma once
// The secret this application shares with its speech engine: a random token
// in "engine.secret" (0600) in the support folder, written before the engine
// starts and read again by the engine whenever it changes. A request proves
// it knows the secret, and a reply proves the same back, with HMACs bound to
// the exchange, so the token itself never goes on the wire and a program
// squatting on the engine's port learns nothing it could replay.
// Any thread.
#include <QByteArray>
#include <QList>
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
// Lower-case hex HMAC-SHA-256 under the secret of the parts joined by line
// feeds; the engine computes the same. The first part is a label, so that no
// proof serves as another kind.
QByteArray proof(const QByteArray& secret, const QList<QByteArray>& parts);
// A request's proof, good for that one request: its method, its path with the
// query, a digest of its body, its time (whole seconds since 1970, which the
// engine accepts within a minute of its own) and a fresh nonce (which it
// accepts once).
QByteArray requestProof(const QByteArray& secret, const QByteArray& method, const QByteArray& target,
                        const QByteArray& body, const QByteArray& stamp, const QByteArray& nonce);
// The engine's proof on a reply: the request's nonce and the reply's body.
QByteArray replyProof(const QByteArray& secret, const QByteArray& nonce, const QByteArray& body);
// The engine's answer to a challenge, shown before the application sends
// any proof of its own.
QByteArray helloProof(const QByteArray& secret, const QByteArray& challenge);

}  // namespace EngineSecret
