#pragma once
// A signing key made for the run, the build's release key of the tests, the
// release feed they sign and the packages it offers, shared by the update
// tests.
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <vector>

#include "platform/files/Bundle.h"

// An Ed25519 key pair made for the run.
struct TestKey {
    EVP_PKEY* key = nullptr;
    TestKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
    }
    // A key kept in a PEM file.
    explicit TestKey(const char* pem) {
        if (FILE* f = std::fopen(pem, "r")) {
            key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
            std::fclose(f);
        }
    }
    // The release key the tests' build of the install helper was made with.
    static const TestKey& release() {
        static const TestKey k(QUORLINE_TEST_RELEASE_KEY);
        return k;
    }
    ~TestKey() { EVP_PKEY_free(key); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;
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

// The install helper built with the tests' release key.
inline QString testKeyHelper() { return Bundle::executableDir() + "/" QUORLINE_TEST_HELPER; }

// A Debian package made with dpkg-deb in `folder`: its control names
// `name`, `version` and `architecture`, and it holds `payload` bytes that do
// not compress (seeded, so a package is the same each time).
inline QByteArray makePackage(const QString& folder, const QString& name, const QString& version,
                              const QString& architecture, int payload = 4096) {
    const QString root = folder + "/" + name + "_" + version + "_" + architecture;
    QDir(root).removeRecursively();
    QDir().mkpath(root + "/DEBIAN");
    QDir().mkpath(root + "/usr/share/quorline-update-test");
    QFile control(root + "/DEBIAN/control");
    if (!control.open(QIODevice::WriteOnly)) return {};
    control.write(("Package: " + name + "\nVersion: " + version + "\nArchitecture: " + architecture +
                   "\nMaintainer: Quorline tests <tests@quorline.app>\nDescription: an update package of the tests\n")
                      .toUtf8());
    control.close();
    QByteArray bytes(payload, '\0');
    QRandomGenerator gen(quint32(qHash(root)));
    for (char& c : bytes) c = char(gen.bounded(256));
    QFile data(root + "/usr/share/quorline-update-test/payload");
    if (!data.open(QIODevice::WriteOnly)) return {};
    data.write(bytes);
    data.close();
    QProcess build;
    build.start(QStringLiteral("dpkg-deb"), {"--root-owner-group", "-Znone", "--build", root, root + ".deb"});
    if (!build.waitForFinished(60000) || build.exitCode() != 0) return {};
    QFile deb(root + ".deb");
    if (!deb.open(QIODevice::ReadOnly)) return {};
    return deb.readAll();
}
