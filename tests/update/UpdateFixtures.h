#pragma once
// A signing key made for the run and the release feed it signs, shared by
// the update tests.
#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <vector>

// An Ed25519 key pair made for the run.
struct TestKey {
    EVP_PKEY* key = nullptr;
    TestKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~TestKey() { EVP_PKEY_free(key); }
    QByteArray publicKey() const {
        QByteArray out(32, '\0');
        size_t len = 32;
        EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &len);
        return out;
    }
    QByteArray sign(const QByteArray& message) const {
        QByteArray out(64, '\0');
        size_t len = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return out;
    }
};

struct Release {
    QString version, display, url;
    QByteArray package, signature;
    QString notes = QStringLiteral("## What is new\n- Faster dictation");
};

inline QByteArray feed(const std::vector<Release>& releases) {
    nlohmann::json list = nlohmann::json::array();
    for (const Release& r : releases)
        list.push_back({{"version", r.version.toStdString()},
                        {"display", r.display.toStdString()},
                        {"notes", r.notes.toStdString()},
                        {"url", r.url.toStdString()},
                        {"size", r.package.size()},
                        {"sha256", QCryptographicHash::hash(r.package, QCryptographicHash::Sha256).toHex().toStdString()},
                        {"signature", r.signature.toBase64().toStdString()}});
    return QByteArray::fromStdString(nlohmann::json{{"releases", list}}.dump());
}
