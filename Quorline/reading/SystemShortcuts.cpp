/*
 * Tells whether the desktop owns a key combination, and in which words to say so. A fixed table is
 * searched first and gives a specific reason; a combination in no row is looked up among the grabs
 * of other clients and gets a general one. The table and the replaceable switch hook are each
 * created on first use and never destroyed, so they stay usable until the process ends.
 */
#include "reading/SystemShortcuts.h"

#include "core/L10n.h"
#include "platform/atspi/EventTapTrust.h"

namespace SystemShortcuts {

// A row without an id has no switch and always counts as owned.
const std::vector<Row>& known() {
    using M = KeyCombo::Mods;
    static const auto* rows = new std::vector<Row>{
        {49, M::command(), 64, Use::spotlight},
        {49, M::option() | M::command(), 65, Use::spotlight},
        {49, M::control(), 60, Use::inputSources},
        {49, M::control() | M::option(), 61, Use::inputSources},
        {49, M::control() | M::command(), std::nullopt, Use::emoji},
        {48, M::command(), std::nullopt, Use::switchApps},
        {48, M::shift() | M::command(), std::nullopt, Use::switchApps},
        {20, M::shift() | M::command(), 28, Use::screenshots},
        {20, M::control() | M::shift() | M::command(), 29, Use::screenshots},
        {21, M::shift() | M::command(), 30, Use::screenshots},
        {21, M::control() | M::shift() | M::command(), 31, Use::screenshots},
        {23, M::shift() | M::command(), 184, Use::screenshots},
        {53, M::option() | M::command(), std::nullopt, Use::forceQuit},
        {12, M::control() | M::command(), std::nullopt, Use::lockScreen},
    };
    return *rows;
}

QString reasonText(Use use) {
    switch (use) {
    case Use::spotlight: return L(QStringLiteral("Used by your desktop for search."));
    case Use::inputSources: return L(QStringLiteral("Used by your desktop to switch input sources."));
    case Use::emoji: return L(QStringLiteral("Used by your desktop for emoji."));
    case Use::switchApps: return L(QStringLiteral("Used by your desktop to switch apps."));
    case Use::screenshots: return L(QStringLiteral("Used by your desktop for screenshots."));
    case Use::forceQuit: return L(QStringLiteral("Used by your desktop to force apps to quit."));
    case Use::lockScreen: return L(QStringLiteral("Used by your desktop to lock the screen."));
    }
    return L(QStringLiteral("Used by your desktop."));
}

bool claims(const KeyCombo& combo) {
    return sharedEventTapThread().isGrabbedElsewhere(combo.keyCode, KeyCombo::flagsFromMods(combo.mods));
}

// Returned by reference, so assigning to the result replaces the answer for the whole process.
std::function<bool(int)>& switchedOff() {
    static auto* fn = new std::function<bool(int)>([](int) { return false; });
    return *fn;
}

std::optional<QString> reason(const KeyCombo& combo) {
    for (const Row& row : known()) {
        // Modifiers must match exactly: command with key 49 finds the first row, while command and
        // shift with it finds none and goes on to claims().
        if (row.keyCode != combo.keyCode || row.mods != combo.mods) continue;
        // A row switched off ends the search, so grabs are not asked about. An empty function
        // counts as nothing switched off.
        if (row.id && switchedOff() && switchedOff()(*row.id)) return std::nullopt;
        return reasonText(row.use);
    }
    if (claims(combo)) return L(QStringLiteral("Used by your desktop."));
    return std::nullopt;
}

}  // namespace SystemShortcuts
