#pragma once
// Digests and random bytes for Connect: OpenSSL only, never a general
// random generator, since grant tokens and request ids are credentials.
#include <QByteArray>
#include <QString>
#include <optional>

namespace ConnectCrypto {
// Lower-case hexadecimal SHA-256, two digits per byte (64 characters).
QString sha256Hex(const QByteArray& bytes);
// `count` bytes from the system's secure random source; none when it fails.
std::optional<QByteArray> secureRandomBytes(int count);
// Base64 with "-" and "_" for "+" and "/", without padding.
QString base64url(const QByteArray& bytes);
}
