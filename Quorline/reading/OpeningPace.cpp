#include "reading/OpeningPace.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/process/Processors.h"
#include "reading/OpeningClause.h"

namespace OpeningPace {
namespace {

// A run's making as a fixed part and a part for each word, and each word's
// sound; smoothed over the readings.
struct Rates {
    double fixed = 0;
    double perWord = 0;
    double soundPerWord = 0;
};

// The rest is wanted this long before the first piece ends.
constexpr double kMargin = 0.15;
constexpr double kSmoothing = 0.5;

std::mutex lock;
std::map<QString, Rates>& learned() {
    static std::map<QString, Rates> rates;
    return rates;
}

}  // namespace

void note(const QString& voice, const Opening& opening) {
    Opening o = opening;
    if (o.headWords <= 0 || o.restWords <= 0 || o.headSound <= 0 || o.headMaking < 0 || o.restMaking < 0) return;
    // Kept as an idle machine would have made them.
    const double busy = std::max(1.0, o.busy);
    o.headMaking /= busy;
    o.restMaking /= busy;
    Rates now;
    // Two runs of different lengths part the run's fixed cost from its words'.
    if (o.restWords != o.headWords)
        now.perWord = std::max(0.0, (o.restMaking - o.headMaking) / (o.restWords - o.headWords));
    else
        now.perWord = std::max(o.restMaking, o.headMaking) / o.restWords;
    now.fixed = std::max(0.0, std::max(o.headMaking - now.perWord * o.headWords, o.restMaking - now.perWord * o.restWords));
    now.soundPerWord = o.headSound / o.headWords;
    const std::lock_guard<std::mutex> guard(lock);
    auto [at, fresh] = learned().try_emplace(voice, now);
    if (fresh) return;
    Rates& r = at->second;
    r.fixed += kSmoothing * (now.fixed - r.fixed);
    r.perWord += kSmoothing * (now.perWord - r.perWord);
    r.soundPerWord += kSmoothing * (now.soundPerWord - r.soundPerWord);
}

int headWords(const QString& voice, int sentenceWords, double busy) {
    const std::lock_guard<std::mutex> guard(lock);
    const auto at = learned().find(voice);
    if (at == learned().end()) return firstHeadWords;
    const Rates& r = at->second;
    // The rest is made from the first piece's last word on: it must be ready
    // when the first piece has sounded, fixed + perWord * (words - n + 1) +
    // margin <= soundPerWord * n, the making `busy` times as slow.
    busy = std::max(1.0, busy);
    const double need = (busy * (r.fixed + r.perWord * (sentenceWords + 1)) + kMargin) /
                        std::max(1e-6, r.soundPerWord + busy * r.perWord);
    return std::clamp(static_cast<int>(std::ceil(need)), OpeningClause::headWords, mostHeadWords);
}

double busyNow() {
    const int cores = Processors::usable();
    const int others = Processors::runnable() - 1;  // less the thread asking
    if (others <= 0) return 1;
    // As many threads as the model's helper makes a first piece on.
    const int model = std::clamp(cores - 2, 2, 8);
    return std::max(1.0, double(others + model) / cores);
}

void reset() {
    const std::lock_guard<std::mutex> guard(lock);
    learned().clear();
}

}  // namespace OpeningPace
