/*
 * Joins the feed's release data and the update key with PackageCheck, which does the actual
 * checking. The functions here make sure of the lengths, since PackageCheck takes raw pointers and
 * fixed arrays, and turn its verdict into text for the user. check() builds its reference values
 * with expected(), opens the file once and passes on the descriptor.
 */
#include "platform/update/UpdateVerify.h"

#include <QFile>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "PackageCheck.h"

#include "platform/update/UpdateFeed.h"

namespace UpdateVerify {

std::optional<QByteArray> publicKey(const QString& base64) {
    // Trimming lets a key with a trailing newline through; any other stray character makes the
    // decoding fail instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32) return std::nullopt;
    return decoded.decoded;
}

bool signatureHolds(const QByteArray& message, const QByteArray& signature, const QByteArray& key) {
    // The pointers passed on carry no length, so a short key or signature would be read past its
    // end.
    if (key.size() != 32 || signature.size() != 64) return false;
    return PackageCheck::signatureHolds(message.constData(), static_cast<size_t>(message.size()),
                                        reinterpret_cast<const unsigned char*>(signature.constData()),
                                        reinterpret_cast<const unsigned char*>(key.constData()));
}

std::optional<PackageCheck::Expected> expected(const UpdateItem& item, const QByteArray& key) {
    PackageCheck::Expected e;
    // Guards the three copies below, which read exactly 32, 64 and 32 bytes.
    if (item.sha256.size() != 32 || item.signature.size() != 64 || key.size() != 32) return std::nullopt;
    e.size = item.size;
    std::memcpy(e.sha256.data(), item.sha256.constData(), 32);
    std::memcpy(e.signature.data(), item.signature.constData(), 64);
    std::memcpy(e.publicKey.data(), key.constData(), 32);
    return e;
}

std::optional<QString> check(const QString& path, const UpdateItem& item, const QByteArray& key) {
    const auto wanted = expected(item, key);
    if (!wanted) return QStringLiteral("the release has no valid digest, signature or key");
    // O_NOFOLLOW refuses a symbolic link as the last path component, O_NONBLOCK keeps the open
    // from hanging on a named pipe, and O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return QStringLiteral("the downloaded package cannot be read");
    const PackageCheck::Outcome o = PackageCheck::check(fd, *wanted);
    ::close(fd);
    switch (o.problem) {
    case PackageCheck::Problem::none: return std::nullopt;
    case PackageCheck::Problem::size:
        return QStringLiteral("the downloaded package has %1 bytes instead of %2").arg(o.size).arg(item.size);
    case PackageCheck::Problem::digest:
        return QStringLiteral("the downloaded package's SHA-256 digest does not match the feed's");
    case PackageCheck::Problem::signature: return QStringLiteral("the downloaded package's signature is not valid");
    default: return QStringLiteral("the downloaded package cannot be read");
    }
}

}  // namespace UpdateVerify
