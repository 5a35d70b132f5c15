/*
 * Supplies the translated default texts of the Home card's state.
 */
#include "windows/home/HomeState.h"

#include "core/L10n.h"

QString HomeState::defaultStatusTitle() { return L("Ready"); }
QString HomeState::defaultDictateHint() { return L("Hold Right Alt"); }
QString HomeState::defaultReadHint() { return L("Double-tap Right Alt"); }

// Expects at least one flag set: with neither, the microphone text is the one returned.
QString HomeState::attentionDetail(bool busOff, bool noMicrophone) {
    if (busOff && noMicrophone) return L(QStringLiteral("The accessibility bus is off and no microphone was found"));
    return busOff ? L(QStringLiteral("The accessibility bus is off")) : L(QStringLiteral("No microphone found"));
}
