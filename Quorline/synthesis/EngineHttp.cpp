#include "synthesis/EngineHttp.h"

#include <openssl/crypto.h>

#include "core/Constants.h"
#include "platform/GlobalQueue.h"
#include "synthesis/EngineSecret.h"

namespace EngineHttp {
namespace {

Http::Response refused(const QString& why) {
    Http::Response r;
    r.transportFailed = true;
    r.error = why;
    return r;
}

bool sameProof(const QByteArray& a, const QByteArray& b) {
    return !a.isEmpty() && a.size() == b.size() &&
           CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

}  // namespace

QString url(const QString& path) { return kEngineHTTP() + path; }

Http::Response perform(Http::Request request) {
    const std::optional<QByteArray> secret = EngineSecret::ensure();
    const std::optional<QByteArray> nonce = EngineSecret::newNonce();
    if (!secret || !nonce) return refused(QStringLiteral("the engine's secret is not available"));
    request.headers.append({"X-Quorline-Nonce", *nonce});
    request.headers.append({"X-Quorline-Auth", EngineSecret::proof(*secret, "request", *nonce)});
    Http::Response r = Http::perform(request);
    if (r.transportFailed) return r;
    if (!sameProof(r.header("X-Quorline-Proof").value_or(QByteArray()), EngineSecret::proof(*secret, "reply", *nonce)))
        return refused(QStringLiteral("the program on port %1 is not this user's engine").arg(kEnginePort()));
    return r;
}

void send(Http::Request request, std::function<void(const Http::Response&)> done) {
    GlobalQueue::async([request = std::move(request), done = std::move(done)] {
        const Http::Response r = EngineHttp::perform(request);
        if (done) done(r);
    });
}

bool answers(double timeout) {
    Http::Request request;
    request.url = url(QStringLiteral("/hello"));
    request.timeout = timeout;
    const Http::Response r = EngineHttp::perform(request);
    return !r.transportFailed && r.isHttp && r.status == 200;
}

}  // namespace EngineHttp
