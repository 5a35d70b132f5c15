#include "windows/home/HomeState.h"

#include "core/L10n.h"

QString HomeState::defaultStatusTitle() { return L("Ready"); }
QString HomeState::defaultDictateHint() { return L("Hold Right Alt"); }
QString HomeState::defaultReadHint() { return L("Double-tap Right Alt"); }
