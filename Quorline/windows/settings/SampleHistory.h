#pragma once
// Three example history items in the interface language, for the renderings
// and the self-checks (never stored). Main thread.
#include <vector>

#include "core/L10n.h"
#include "dictation/HistoryStore.h"

namespace SampleHistory {
std::vector<HistoryItem> items(AppLanguage language);
}
