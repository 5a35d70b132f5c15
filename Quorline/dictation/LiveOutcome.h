#pragma once
// How live typing ended for a take, as the landing reports it: typed (the
// live text was reconciled with the decoded text), nothing typed (the take
// is pasted), frozen part-way (the partial text stays) or left as typed.
#include <QString>

enum class LiveOutcome { typed, nothingTyped, frozen, leftLive };

inline QString rawValue(LiveOutcome outcome) {
    switch (outcome) {
    case LiveOutcome::typed: return QStringLiteral("typed");
    case LiveOutcome::nothingTyped: return QStringLiteral("nothingTyped");
    case LiveOutcome::frozen: return QStringLiteral("frozen");
    case LiveOutcome::leftLive: return QStringLiteral("leftLive");
    }
    return {};
}
