/*
 * Keeps one secret token in a file and turns it into HMAC-SHA256 proofs for requests, replies and
 * greetings. A caller first gets the token from ensure(), then passes it as the key to one of the
 * proof functions, which all build their message through proof(). Nothing is held in memory
 * between calls: ensure() reads the file anew each time.
 */
#include "synthesis/EngineSecret.h"

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Constants.h"
#include "core/Log.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Folders.h"

namespace EngineSecret {
namespace {

constexpr int kSecretBytes = 32;

// Accepts just what randomHex(32) produces: 64 lower-case hex digits. Upper-case digits fail too.
bool isToken(const QByteArray& text) {
    return text.size() == 2 * kSecretBytes && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<QByteArray> randomHex(int count) {
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) return std::nullopt;
    return bytes.toHex();
}

// The token in the file when the file is this user's own regular file that
// nobody else may read; the file is opened without following a link.
std::optional<QByteArray> readToken(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // 128 bytes leave room beyond the 64 digits and newline, so an overlong token fails the length
    // check instead of being cut to a valid one.
    QByteArray text(4 * kSecretBytes, '\0');
    ssize_t n = -1;
    // Any group or other permission bit disqualifies the file: 0600 & 077 is 0, but 0640 & 077 is
    // 040.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
        n = ::read(fd, text.data(), static_cast<size_t>(text.size()));
    ::close(fd);
    if (n <= 0) return std::nullopt;
    text.truncate(static_cast<qsizetype>(n));
    text = text.trimmed();
    if (!isToken(text)) return std::nullopt;
    return text;
}

QByteArray bodyDigest(const QByteArray& body) {
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
}

}  // namespace

QString path() { return kSupportDir() + QStringLiteral("/engine.secret"); }

std::optional<QByteArray> ensure() {
    // A usable token is kept, so proofs made with it stay valid; a missing, malformed or too
    // widely readable file leads to a new one.
    if (auto token = readToken(path())) return token;
    const std::optional<QByteArray> token = randomHex(kSecretBytes);
    if (!token) {
        Log::write(QStringLiteral("engine: no secure random bytes for the engine's secret"));
        return std::nullopt;
    }
    Folders::makePath(kSupportDir());
    // The rename replaces whatever stood there (a link included) with a new
    // regular file; the engine reads the new secret at its next request.
    const QString failure = AtomicFile::write(path(), *token + "\n", 0600);
    if (!failure.isEmpty()) {
        Log::write(QStringLiteral("engine: could not write the engine's secret \u2014 ") + failure);
        return std::nullopt;
    }
    return token;
}

std::optional<QByteArray> newNonce() { return randomHex(kSecretBytes); }

// The key is the hex text itself, not the bytes it encodes. Returns an empty array when the HMAC
// fails.
QByteArray proof(const QByteArray& secret, const QList<QByteArray>& parts) {
    const QByteArray message = parts.join('\n');
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), secret.constData(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()), digest,
              &length))
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex();
}

QByteArray requestProof(const QByteArray& secret, const QByteArray& method, const QByteArray& target,
                        const QByteArray& body, const QByteArray& stamp, const QByteArray& nonce) {
    // The leading word keeps the three kinds of proof apart, and hashing the body keeps its
    // newlines out of the joined message. Order matters, as both sides must join the same parts.
    return proof(secret, {"request", method, target, bodyDigest(body), stamp, nonce});
}

QByteArray replyProof(const QByteArray& secret, const QByteArray& nonce, const QByteArray& body) {
    // Including the nonce ties the reply to one exchange, so equal bodies under different nonces
    // get different proofs.
    return proof(secret, {"reply", nonce, bodyDigest(body)});
}

QByteArray helloProof(const QByteArray& secret, const QByteArray& challenge) {
    return proof(secret, {"hello", challenge});
}

}  // namespace EngineSecret
