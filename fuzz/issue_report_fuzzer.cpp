// The report service's answer to an issue report: the first byte picks the
// HTTP status (or none, a failed transport), the rest is the body. A report
// counts as sent only on a 200 that says so, as rate-limited only on 429 and
// as refused only on another 4xx; what was sent names its id as the body did.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "shell/IssueReport.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const int statuses[] = {200, 200, 200, 200, 201, 204, 301, 400, 404, 413, 429, 499, 500, 503, 599, 0};
    const int pick = data[0] & 0x1f;
    const std::optional<int> status = pick < 16 ? std::optional<int>(statuses[pick]) : std::nullopt;
    const bool withBody = (data[0] & 0x20) == 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const auto o = IssueReport::outcome(status, withBody ? std::optional<QByteArray>(body) : std::nullopt);
    using Outcome = IssueReport::Outcome;
    if (!status && o.kind != Outcome::failed) std::abort();
    if (o.kind == Outcome::sent) {
        if (*status != 200 || !withBody) std::abort();
        const auto j = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
        const QString id =
            j.contains("id") && j["id"].is_string() ? QString::fromStdString(j["id"].get<std::string>()) : QString();
        if (id != o.id) std::abort();
    }
    if (o.kind == Outcome::rateLimited && *status != 429) std::abort();
    if (o.kind == Outcome::refused && (*status < 400 || *status > 499 || *status == 429 || o.status != *status))
        std::abort();
    if (IssueReport::describe(o).isEmpty()) std::abort();
    return 0;
}
