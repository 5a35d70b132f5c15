#pragma once
// The user-facing text of a key combination: "Right", "Left" and "Space" in
// the interface language. Main thread (reads the current text table).
#include <QString>

#include "core/KeyCombo.h"

// The label without its leading modifier symbols: the key's own name.
QString keyPart(const KeyCombo& combo);
QString displayLabel(const KeyCombo& combo);
