/*
 * Keeps posted keys in a queue under one mutex until a matching event takes them or a fence
 * expires them. Two counters, fences sent and fences seen, place each entry before a certain
 * fence.
 */
#include "platform/x11/SyntheticEventLedger.h"

#include <algorithm>

SyntheticEventLedger& SyntheticEventLedger::shared() {
    static auto* ledger = new SyntheticEventLedger();
    return *ledger;
}

void SyntheticEventLedger::record(unsigned keyCode, bool down) {
    std::lock_guard<std::mutex> guard(lock_);
    if (entries_.size() >= mostPending) entries_.pop_front();
    // With three fences sent, an entry gets beforeFence 4: it outlives fence 3 still on its way
    // and goes when the fourth is seen.
    entries_.push_back({keyCode, down, sent_ + 1});
}

bool SyntheticEventLedger::matchAndTake(unsigned keyCode, bool down) {
    std::lock_guard<std::mutex> guard(lock_);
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

void SyntheticEventLedger::listenForFences(unsigned long window) {
    std::lock_guard<std::mutex> guard(lock_);
    window_ = window;
    // Only the counter moves; entries already pending wait for the next fence seen.
    seen_ = sent_;
}

unsigned long SyntheticEventLedger::openFence() {
    std::lock_guard<std::mutex> guard(lock_);
    if (window_) ++sent_;
    return window_;
}

void SyntheticEventLedger::fenceSeen() {
    std::lock_guard<std::mutex> guard(lock_);
    if (seen_ == sent_) return;  // a fence sent to a window given up since
    ++seen_;
    std::erase_if(entries_, [&](const Entry& e) { return e.beforeFence <= seen_; });
}
