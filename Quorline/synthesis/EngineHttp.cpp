/*
 * Wraps requests to the engine in proofs of a shared secret, checked in both directions. perform
 * lets peerRefusal challenge the program at the address, then signs the request and compares the
 * reply's proof with one it computes itself. A failed step comes back as a Response with
 * transportFailed set, so callers have one flag to test. send is perform moved to the global
 * queue, and answersOn is the challenge alone.
 */
#include "synthesis/EngineHttp.h"

#include <QDateTime>
#include <QFile>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Constants.h"
#include "platform/queues/GlobalQueue.h"
#include "synthesis/EngineSecret.h"

namespace EngineHttp {
namespace {

Http::Response refused(const QString& why) {
    Http::Response r;
    r.transportFailed = true;
    r.error = why;
    return r;
}

// An empty proof matches nothing, so a reply without the header, read as an empty array, is
// refused. CRYPTO_memcmp needs equal lengths, hence the size test first, and its time does not
// depend on where the bytes differ.
bool sameProof(const QByteArray& a, const QByteArray& b) {
    return !a.isEmpty() && a.size() == b.size() &&
           CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

// "http://127.0.0.1:8787" and "/settings?x" of an address.
std::pair<QString, QString> split(const QString& address) {
    const qsizetype authority = address.indexOf(QLatin1String("//"));
    // The search starts behind the "//", whose slashes would otherwise be taken for the path. In
    // the address above "//" is at 5, so the search starts at 7 and finds the path at 21.
    const qsizetype at = address.indexOf('/', authority < 0 ? 0 : authority + 2);
    if (at < 0) return {address, QStringLiteral("/")};
    return {address.left(at), address.mid(at)};
}

QString portOf(const QString& origin) { return origin.mid(origin.lastIndexOf(':') + 1); }

// The program at `origin` answers a fresh challenge with the secret's proof.
std::optional<QString> peerRefusal(const QString& origin, const QByteArray& secret, double timeout) {
    // Made anew for each call, so a proof given for an earlier challenge does not fit this one.
    const std::optional<QByteArray> challenge = EngineSecret::newNonce();
    if (!challenge) return QStringLiteral("the engine's secret is not available");
    Http::Request hello;
    hello.url = origin + QStringLiteral("/hello");
    hello.timeout = timeout;
    hello.headers.append({"X-Quorline-Challenge", *challenge});
    const Http::Response r = Http::perform(hello);
    if (r.transportFailed) return r.error;
    if (!r.isHttp || r.status != 200 ||
        !sameProof(r.header("X-Quorline-Proof").value_or(QByteArray()), EngineSecret::helloProof(secret, *challenge)))
        return QStringLiteral("the program on port %1 is not this user's engine").arg(portOf(origin));
    return std::nullopt;
}

}  // namespace

std::optional<int> recordedPort() {
    const QString file = kSupportDir() + QStringLiteral("/tts_server.port");
    // O_NOFOLLOW makes the open fail when the file itself is a symbolic link. The checks below use
    // the open descriptor, so they concern the very file that is read.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    char text[16] = {};
    ssize_t n = -1;
    // Mask 077 covers the rights of group and others: mode 0600 passes, 0644 does not. A file that
    // fails a check leaves n at -1 and counts as no record.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
        n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    bool ok = false;
    // Trimming lets a record end in a newline. Other text, 0 or 70000 gives no port, and port()
    // then falls back to the usual one.
    const int port = QByteArray(text, static_cast<qsizetype>(n)).trimmed().toInt(&ok);
    if (!ok || port <= 0 || port > 65535) return std::nullopt;
    return port;
}

int port() { return recordedPort().value_or(kEnginePort()); }

QString url(const QString& path) { return QStringLiteral("http://127.0.0.1:") + QString::number(port()) + path; }

Http::Response perform(Http::Request request) {
    const std::optional<QByteArray> secret = EngineSecret::ensure();
    const std::optional<QByteArray> nonce = EngineSecret::newNonce();
    if (!secret || !nonce) return refused(QStringLiteral("the engine's secret is not available"));
    const auto [origin, target] = split(request.url);
    // No proof of ours goes to a program that has not shown it knows the
    // secret: a proof it kept could otherwise be tried elsewhere.
    if (const auto why = peerRefusal(origin, *secret, request.timeout)) return refused(*why);
    const QByteArray stamp = QByteArray::number(QDateTime::currentSecsSinceEpoch());
    request.headers.append({"X-Quorline-Nonce", *nonce});
    request.headers.append({"X-Quorline-Time", stamp});
    // The proof covers the method, path with query, and body as they stand here, so none of them
    // may change between this line and the sending.
    request.headers.append({"X-Quorline-Auth", EngineSecret::requestProof(*secret, request.method.toUtf8(),
                                                                          target.toUtf8(), request.body, stamp, *nonce)});
    Http::Response r = Http::perform(request);
    if (r.transportFailed) return r;
    // Checked whatever the HTTP status: an error reply with a valid proof is returned as it is,
    // and a success without one becomes a refusal.
    if (!sameProof(r.header("X-Quorline-Proof").value_or(QByteArray()), EngineSecret::replyProof(*secret, *nonce, r.body)))
        return refused(QStringLiteral("the program on port %1 is not this user's engine").arg(portOf(origin)));
    return r;
}

void send(Http::Request request, std::function<void(const Http::Response&)> done) {
    // The task owns the request and the callback, so the caller may return at once. With an empty
    // done the reply is dropped.
    GlobalQueue::async([request = std::move(request), done = std::move(done)] {
        const Http::Response r = EngineHttp::perform(request);
        if (done) done(r);
    });
}

bool answersOn(int port, double timeout) {
    const std::optional<QByteArray> secret = EngineSecret::ensure();
    if (!secret) return false;
    return !peerRefusal(QStringLiteral("http://127.0.0.1:") + QString::number(port), *secret, timeout);
}

bool answers(double timeout) { return answersOn(port(), timeout); }

}  // namespace EngineHttp
