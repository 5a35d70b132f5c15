#pragma once
// Where the last landed take ended and what its last characters were, so that
// the next take can be spaced when its field cannot be read. Any key or click
// of the user forgets it. Shared between the main thread, the dictation queue
// and the live typers' queues; every operation takes the lock.
#include <QString>
#include <cstdint>
#include <mutex>
#include <optional>

#include "dictation/FieldAccess.h"

class InsertionMemory {
public:
    struct Spot {
        std::int32_t pid = 0;
        std::optional<FieldElement> element;
        bool operator==(const Spot&) const = default;
    };

    // Characters of a take kept as its tail.
    static constexpr int tailLength = 16;

    int currentEpoch() const;
    int generation() const;
    // The user typed or clicked.
    void userActed();
    // A take's spacing has been decided.
    void forget();
    // A take landed at `spot`; `epoch` is the one captured before the field
    // was read. A key or click since then leaves nothing remembered.
    void landed(const QString& text, const Spot& spot, int epoch);
    std::optional<QString> tail(const Spot& spot) const;

private:
    struct Last {
        Spot spot;
        QString tail;
    };
    mutable std::mutex lock_;
    std::optional<Last> last_;
    int epoch_ = 0;
    int changes_ = 0;
};
