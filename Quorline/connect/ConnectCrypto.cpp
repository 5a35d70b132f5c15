/*
 * Wraps OpenSSL's digest and random calls and Qt's Base64 encoder in stateless helpers; hashing
 * and random bytes report failure through the return value.
 */
#include "connect/ConnectCrypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ConnectCrypto {

QString sha256Hex(const QByteArray& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest gives a null string, so a caller must check for empty before comparing two
    // results.
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

std::optional<QByteArray> secureRandomBytes(int count) {
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) return std::nullopt;
    return bytes;
}

QString base64url(const QByteArray& bytes) {
    // Sixteen bytes give 22 characters here, not 24 ending in "==".
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace ConnectCrypto
