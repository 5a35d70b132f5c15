#pragma once
// Whether the status icon is really shown: a few looks after launch decide
// between visible, hidden (the notice is due) and looking again. A value
// type; pure and thread-safe.
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

struct MenuBarOverflow {
    enum class Verdict { keepLooking, visible, hidden };
    // Seconds after the start of a check at which a look is taken.
    static constexpr std::array<double, 3> sampleTimes{1.0, 3.0, 6.0};

    std::int64_t looks = 0;

    static bool looksHidden(bool hasWindow, bool occlusionVisible, bool onAnyScreen) {
        return !(hasWindow && occlusionVisible && onAnyScreen);
    }
    Verdict record(bool hidden);
    // record(), then the look's line to `log` (the application log by default).
    Verdict look(bool hidden, const std::function<void(const QString&)>& log = {});
    static QString logLine(Verdict verdict, std::int64_t look);
    static QString name(Verdict verdict);
};
