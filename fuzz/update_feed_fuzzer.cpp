// The update feed as the network delivers it: a feed that parses holds only
// well-formed releases, and the newest release picked for a channel and for
// this machine is one of them that no other allowed release outranks.
#include <QSet>
#include <QString>
#include <algorithm>
#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/update/UpdateFeed.h"
#include "platform/update/UpdateVersion.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray document(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto parsed = UpdateFeed::parse(document);
    // The parse result is either a problem text or the list of releases. A refusal has to say why,
    // so an empty problem aborts too.
    if (const QString* problem = std::get_if<QString>(&parsed)) {
        if (problem->isEmpty()) std::abort();
        return 0;
    }
    const auto& items = std::get<std::vector<UpdateItem>>(parsed);
    for (const UpdateItem& i : items) {
        if (i.version.isEmpty() || !i.version.at(0).isDigit() || i.display.isEmpty()) std::abort();
        if (!i.url.startsWith(QLatin1String("https://")) || i.size <= 0) std::abort();
        // Both are raw bytes rather than hex or base64: a SHA-256 digest is 32 bytes long, where
        // its hex form would be 64.
        if (i.sha256.size() != 32 || i.signature.size() != 64) std::abort();
    }
    const QSet<QString> channels{QStringLiteral("beta")};
    const auto best = UpdateFeed::newest(items, channels);
    const auto installable = UpdateFeed::newestInstallable(items, channels, QStringLiteral("amd64"), QStringLiteral("0.1.0"));
    // A release with no channel is open to all. With only beta joined, a release marked "beta"
    // passes and one marked "nightly" does not.
    const auto allowed = [&](const UpdateItem& i) { return i.channel.isEmpty() || channels.contains(i.channel); };
    // Checks both directions: a pick out of nothing allowed and a missing pick despite an allowed
    // release each abort.
    if (best.has_value() != std::any_of(items.begin(), items.end(), allowed)) std::abort();
    for (const auto& pick : {best, installable}) {
        if (!pick) continue;
        if (std::find(items.begin(), items.end(), *pick) == items.end()) std::abort();
        if (!allowed(*pick)) std::abort();
    }
    if (installable) {
        if (!installable->architecture.isEmpty() && installable->architecture != QLatin1String("amd64")) std::abort();
        // An installable release is also an allowed one, so best must exist here and may not be
        // older than it.
        if (!best || UpdateVersion::isNewer(installable->version, best->version)) std::abort();
    }
    // The loop meets best itself as well, so isNewer has to be false for equal versions; ties
    // between releases are accepted.
    if (best)
        for (const UpdateItem& i : items)
            if (allowed(i) && UpdateVersion::isNewer(i.version, best->version)) std::abort();
    return 0;
}
