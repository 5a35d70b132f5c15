#include "platform/x11/SyntheticEventLedger.h"

#include <algorithm>

namespace {
constexpr auto kLifetime = std::chrono::seconds(1);
}

SyntheticEventLedger& SyntheticEventLedger::shared() {
    static auto* ledger = new SyntheticEventLedger();
    return *ledger;
}

void SyntheticEventLedger::expire(Clock::time_point now) {
    while (!entries_.empty() && now - entries_.front().at > kLifetime) entries_.pop_front();
}

void SyntheticEventLedger::record(unsigned keyCode, bool down, Clock::time_point at) {
    std::lock_guard<std::mutex> guard(lock_);
    expire(at);
    entries_.push_back({keyCode, down, at});
}

bool SyntheticEventLedger::matchAndTake(unsigned keyCode, bool down, Clock::time_point at) {
    std::lock_guard<std::mutex> guard(lock_);
    expire(at);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.keyCode == keyCode && e.down == down; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

std::size_t SyntheticEventLedger::pending() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.size();
}
