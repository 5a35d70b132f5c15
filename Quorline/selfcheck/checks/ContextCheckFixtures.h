#pragma once
// Texts and captures shared by the two halves of the context-prompting checks.
#include <QString>

#include "dictation/ContextPrompt.h"

namespace ContextFixtures {
inline const QString koreanNote =
    QStringLiteral("11월 일본 여행. 고베 하루, 아리마 온천 이틀. 료칸은 두 군데 비교 중.");
inline const QString englishNote =
    QStringLiteral("November trip to Japan. One day in Kobe, two at the Arima hot springs.");
inline ContextPrompt::Capture c0() {
    return {QStringLiteral("com.apple.TextEdit"), QStringLiteral("아리마 온천"), std::nullopt, 0};
}
// The echo guard, sounds-like, script guard, word changes and report checks.
void echoGuardAndReport();
}  // namespace ContextFixtures
