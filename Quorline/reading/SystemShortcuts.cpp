#include "reading/SystemShortcuts.h"

#include "platform/EventTapThread.h"

namespace SystemShortcuts {
bool claims(const KeyCombo& combo) {
    return EventTapThread::shared().isGrabbedElsewhere(combo.keyCode, KeyCombo::flagsFromMods(combo.mods));
}
}  // namespace SystemShortcuts
