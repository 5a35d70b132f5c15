// Where a take splits: runs of sure readings, their boundaries moved to the
// quietest nearby moment, and the rules that keep a take whole.
#include "recognition/LanguageSwitch.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace LanguageSwitch {

namespace {

// Neighbouring sure readings of one language. Both times are reading ends, in seconds, so a run of
// one reading has first equal to last.
struct Run {
    QString code;
    double first = 0, last = 0;
    int count = 0;
};

}  // namespace

// In the text checks' file, beside the word tables.
namespace detail {
bool hasWordTable(const QString& language);
}
using detail::hasWordTable;

QString Decision::summary() const { return parts ? QStringLiteral("split") : QStringLiteral("no split: ") + reason; }

bool applies(const QStringList& languages) {
    if (!languages.contains(QStringLiteral("en"))) return false;
    for (const QString& code : languages)
        if (code != QLatin1String("en") && (hasOwnScript(code) || hasWordTable(code))) return true;
    return false;
}

// Rounds down to the last full half second at 16000 samples a second: 20000 samples give 1.0. None
// until that point reaches firstWatch and lies past `after`, so the same point is not returned
// again once it is passed in.
std::optional<double> gridEnd(int samples, double after) {
    const double g = static_cast<double>(samples / 8000) * 0.5;
    if (g >= firstWatch && after < g) return g;
    return std::nullopt;
}

// Groups the readings into runs, drops stray ones, places a boundary between each remaining pair
// and checks the part lengths. The result holds either parts and an empty reason, or no parts and
// the reason.
Decision explain(const std::vector<float>& samples, const std::vector<Reading>& readings,
                 const std::optional<QString>& opening) {
    std::vector<Run> runs;
    for (const Reading& r : readings) {
        // An unsure reading is skipped without ending the run around it.
        if (r.share < sure) continue;
        if (!runs.empty() && runs.back().code == r.code) {
            runs.back().last = r.end;
            ++runs.back().count;
        } else {
            runs.push_back({r.code, r.end, r.end, 1});
        }
    }
    if (opening && !runs.empty() && runs.front().code != *opening)
        return {std::nullopt, QStringLiteral("opens in another language")};

    // Counted before stray runs are dropped, so the reason below can tell a single language from a
    // second one that was heard too briefly.
    std::set<QString> codes;
    for (const Run& r : runs) codes.insert(r.code);
    const size_t distinct = codes.size();

    std::vector<Run> kept;
    for (size_t i = 0; i < runs.size(); ++i) {
        const bool single = runs[i].count <= 1;
        // A lone reading is kept only at one end: the first when the opening language is known and
        // agrees, the last when it is not.
        if (!single || (i == 0 && opening) || (i + 1 == runs.size() && !opening)) kept.push_back(runs[i]);
    }
    // Dropping a run can leave two of the same language side by side; they become one again.
    std::vector<Run> merged;
    for (const Run& r : kept) {
        if (!merged.empty() && merged.back().code == r.code) {
            merged.back().last = r.last;
            merged.back().count += r.count;
        } else {
            merged.push_back(r);
        }
    }
    if (merged.size() < 2)
        return {std::nullopt, distinct < 2 ? QStringLiteral("one run") : QStringLiteral("one reading mid-take")};
    std::set<QString> mergedCodes;
    for (const Run& r : merged) mergedCodes.insert(r.code);
    if (mergedCodes.size() != 2 || !mergedCodes.count(QStringLiteral("en")))
        return {std::nullopt, QStringLiteral("not en+one other")};

    const double total = static_cast<double>(samples.size()) / 16000.0;
    std::vector<double> guesses;
    // Midway between the two runs' nearest readings, less a second: ends at 4.0 and 5.0 give 3.5.
    for (size_t i = 0; i + 1 < merged.size(); ++i)
        guesses.push_back((merged[i].last + merged[i + 1].first) / 2.0 - 1.0);
    std::vector<double> bounds{0.0};
    for (size_t k = 0; k < guesses.size(); ++k) {
        // The search is limited by the boundary already chosen and the next raw guess, or the end
        // of the take.
        const double before = k + 1 < guesses.size() ? guesses[k + 1] : total;
        bounds.push_back(quietest(samples, guesses[k], bounds.back(), before));
    }
    bounds.push_back(total);
    double shortest = bounds[1] - bounds[0];
    for (size_t i = 1; i + 1 < bounds.size(); ++i) shortest = std::min(shortest, bounds[i + 1] - bounds[i]);

    if (shortest >= shortestPart) {
        std::vector<Part> out;
        const long long count = static_cast<long long>(samples.size());
        for (size_t i = 0; i < merged.size(); ++i) {
            // A part's end and the next part's start come from the same bound, so parts meet
            // without gap or overlap.
            const auto start = static_cast<long long>(bounds[i] * 16000.0);
            const auto end = std::min(static_cast<long long>(bounds[i + 1] * 16000.0), count);
            out.push_back({static_cast<int>(start), static_cast<int>(end), merged[i].code});
        }
        return {out, QString()};
    }
    // The trailing lone run may be what made a part too short. The retry leaves out its reading
    // and any later one, so the recursion ends; the samples stay whole, and that stretch joins the
    // part before.
    if (!opening && merged.size() >= 3 && merged.back().count == 1) {
        std::vector<Reading> earlier;
        for (const Reading& r : readings)
            if (r.end < merged.back().first) earlier.push_back(r);
        return explain(samples, earlier, std::nullopt);
    }
    return {std::nullopt, QString::asprintf("part %.2fs < %.1fs", shortest, shortestPart)};
}

std::optional<std::vector<Part>> parts(const std::vector<float>& samples, const std::vector<Reading>& readings,
                                       const std::optional<QString>& opening) {
    return explain(samples, readings, opening).parts;
}

// Measures loudness in frames of 160 samples, 10 ms each, and returns the time in seconds of the
// best frame around `near`. With too few samples or no room to search it returns `near` unchanged.
double quietest(const std::vector<float>& samples, double near, double after, double before) {
    if (samples.size() < 160) return near;
    const long frames = static_cast<long>(samples.size() / 160);
    std::vector<float> loud(static_cast<size_t>(frames));
    for (long f = 0; f < frames; ++f) {
        float sum = 0;
        for (size_t i = 0; i < 160; ++i) {
            const float s = samples[static_cast<size_t>(f) * 160 + i];
            sum += s * s;
        }
        loud[static_cast<size_t>(f)] = std::sqrt(sum / 160.0f);
    }
    // Stays 0.3 s clear of both neighbouring bounds and within reach of the guess.
    const long lo = std::max({static_cast<long>((after + 0.3) * 100), static_cast<long>((near - reach) * 100), 0L});
    const long hi =
        std::min({static_cast<long>((near + reach) * 100), static_cast<long>((before - 0.3) * 100), frames - 1});
    if (lo >= hi) return near;
    long best = lo;
    float bestScore = 0;
    for (long j = lo; j <= hi; ++j) {
        // Averages up to eleven frames, so one silent frame inside a word does not win. Distance
        // costs 0.009 per second, which favours the nearer of two equal pauses.
        const long from = std::max(j - 5, 0L), to = std::min(j + 6, frames);
        float sum = 0;
        for (long k = from; k < to; ++k) sum += loud[static_cast<size_t>(k)];
        const float score = sum / static_cast<float>(to - from) +
                            0.009f * std::fabs(static_cast<float>(j) / 100.0f - static_cast<float>(near));
        if (j == lo || score < bestScore) {
            best = j;
            bestScore = score;
        }
    }
    return static_cast<double>(best) / 100.0;
}

// Quiet means a mean power under 0.0025 of the whole take's, which is a twentieth in amplitude. An
// empty or impossible range counts as quiet, which also keeps the divisions below from dividing by
// zero.
bool isQuietPart(const Part& part, const std::vector<float>& samples) {
    if (part.start < 0 || samples.empty() || part.start >= part.end || static_cast<size_t>(part.end) > samples.size())
        return true;
    double all = 0, inside = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double sq = static_cast<double>(samples[i]) * samples[i];
        all += sq;
        if (i >= static_cast<size_t>(part.start) && i < static_cast<size_t>(part.end)) inside += sq;
    }
    const double takeMean = all / static_cast<double>(samples.size());
    const double partMean = inside / static_cast<double>(part.end - part.start);
    // In an all-zero take the comparison would be 0 < 0, so that case is tested separately.
    return takeMean == 0 || partMean < 0.0025 * takeMean;
}

bool hasNewSpeech(int after, int end, const std::vector<float>& samples) {
    // Skips `tail` seconds past an earlier cut. If that reaches the end, the range is empty and
    // counts as no speech.
    const int from = after > 0 ? std::min(after + static_cast<int>(tail * 16000), end) : 0;
    return !isQuietPart({from, end, QString()}, samples);
}

bool endsInPause(const std::vector<float>& samples) {
    const int n = static_cast<int>(samples.size());
    const int from = n - static_cast<int>(pause * 16000);
    // A take no longer than the pause itself never counts as ending in one.
    return from > 0 && isQuietPart({from, n, QString()}, samples);
}

}  // namespace LanguageSwitch
