#include "platform/update/UpdateVerify.h"

#include <QCryptographicHash>
#include <QFile>
#include <memory>
#include <openssl/evp.h>

#include "platform/update/UpdateFeed.h"

namespace UpdateVerify {

std::optional<QByteArray> publicKey(const QString& base64) {
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32) return std::nullopt;
    return decoded.decoded;
}

bool signatureHolds(const QByteArray& message, const QByteArray& signature, const QByteArray& key) {
    if (key.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                                    static_cast<size_t>(key.size())),
        &EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<size_t>(message.size())) == 1;
}

std::optional<QString> check(const QString& path, const UpdateItem& item, const QByteArray& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("the downloaded package cannot be read");
    if (file.size() != item.size)
        return QStringLiteral("the downloaded package has %1 bytes instead of %2").arg(file.size()).arg(item.size);
    // Ed25519 signs the whole message, so the package is read once into
    // memory; its size is bounded by the feed's.
    const QByteArray data = file.readAll();
    if (data.size() != item.size) return QStringLiteral("the downloaded package cannot be read");
    if (QCryptographicHash::hash(data, QCryptographicHash::Sha256) != item.sha256)
        return QStringLiteral("the downloaded package's SHA-256 digest does not match the feed's");
    if (!signatureHolds(data, item.signature, key))
        return QStringLiteral("the downloaded package's signature is not valid");
    return std::nullopt;
}

}  // namespace UpdateVerify
