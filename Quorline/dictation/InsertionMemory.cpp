/*
 * Keeps the spot and tail of the last landed take under one lock. If a take captured epoch 3 and a
 * key press then made it 4, landed() clears the memory instead of filling it.
 */
#include "dictation/InsertionMemory.h"

#include "dictation/TextCharacters.h"

int InsertionMemory::currentEpoch() const {
    std::lock_guard<std::mutex> g(lock_);
    return epoch_;
}

int InsertionMemory::generation() const {
    std::lock_guard<std::mutex> g(lock_);
    return changes_;
}

void InsertionMemory::userActed() {
    std::lock_guard<std::mutex> g(lock_);
    ++epoch_;
    ++changes_;
    last_.reset();
}

void InsertionMemory::forget() {
    std::lock_guard<std::mutex> g(lock_);
    // The epoch stays as it is, so a take already under way can still be remembered when it lands.
    ++changes_;
    last_.reset();
}

void InsertionMemory::landed(const QString& text, const Spot& spot, int epoch) {
    std::lock_guard<std::mutex> g(lock_);
    ++changes_;
    if (epoch == epoch_ && !text.isEmpty()) last_ = Last{spot, TextCharacters::lastCharacters(text, tailLength)};
    else last_.reset();
}

std::optional<QString> InsertionMemory::tail(const Spot& spot) const {
    std::lock_guard<std::mutex> g(lock_);
    // Two spots without an element match when their pid does.
    if (!last_ || last_->spot.pid != spot.pid || last_->spot.element != spot.element) return std::nullopt;
    return last_->tail;
}
