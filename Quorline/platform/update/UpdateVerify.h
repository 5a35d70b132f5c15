#pragma once
// Checks a downloaded package against its release: size, SHA-256 and the
// Ed25519 signature over the whole file, streamed and mapped rather than
// read into memory. Any thread.
#include <QByteArray>
#include <QString>
#include <optional>

#include "PackageCheck.h"

struct UpdateItem;

namespace UpdateVerify {

// A public key given as base64 text: the 32 raw bytes, or none when the text
// is not base64 of exactly 32 bytes.
std::optional<QByteArray> publicKey(const QString& base64);

// None when the file at `path` is the release's package; otherwise what is
// wrong, for the user.
std::optional<QString> check(const QString& path, const UpdateItem& item, const QByteArray& publicKey);

// What the install helper checks its copy against; none when the release's
// digest, signature or the key has the wrong length.
std::optional<PackageCheck::Expected> expected(const UpdateItem& item, const QByteArray& publicKey);

// Ed25519 over `message`.
bool signatureHolds(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);

}  // namespace UpdateVerify
