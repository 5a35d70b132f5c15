#pragma once
// The hotkey router's view of the live Connect reading session; the Connect
// router conforms. Held weakly; main thread only.
#include <optional>

#include "connect/ConnectRecords.h"

class HotkeySessionControl {
public:
    virtual ~HotkeySessionControl() = default;
    // The connection owning the active session; none without one.
    virtual std::optional<int> activeOwnerConnectionId() const = 0;
    virtual std::optional<SessionPhase> activePhase() const = 0;
    // Pauses a loading or playing session, resumes a paused one.
    virtual void toggleActive() = 0;
    // The application is about to read itself: the session ends "preempted" by "Quorline".
    virtual void preemptByQuorline() = 0;
};
