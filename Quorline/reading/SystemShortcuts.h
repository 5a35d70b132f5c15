#pragma once
// The system's own shortcuts, which the read shortcut must not take.
//  - `known`: the fixed table of the desktop's combinations (kept as data
//    from the original platform's list; command is Super here).
//  - `claims`: a combination counts as claimed when another X client (the
//    window manager, a desktop shortcut daemon) holds a grab of it. Our own
//    grabs do not count. One server round trip.
// Main thread; the table is built once, thread-safely.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/KeyCombo.h"

namespace SystemShortcuts {

enum class Use { spotlight, inputSources, emoji, switchApps, screenshots, forceQuit, lockScreen };

struct Row {
    std::uint16_t keyCode;
    KeyCombo::Mods mods;
    std::optional<int> id;  // the system's switch for it, when it has one
    Use use;
};

const std::vector<Row>& known();
// The interface text of a use ("Used by your desktop for search.").
QString reasonText(Use use);

bool claims(const KeyCombo& combo);

// Whether the user switched off the system shortcut with this id: true only
// when its setting exists and says off. This platform has no such settings,
// so the default answers false; checks replace it.
std::function<bool(int id)>& switchedOff();

// Why the system owns the combination, or none: the first table row with
// the same key and exactly the same modifiers decides (none when its switch
// is off); a combination in no row is owned when `claims` says so.
std::optional<QString> reason(const KeyCombo& combo);

}  // namespace SystemShortcuts
