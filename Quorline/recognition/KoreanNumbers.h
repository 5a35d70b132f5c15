#pragma once
// Spoken Korean dates and times in digits: 이천이십육 년 → 2026년, 세 시 → 3시.
// Words that merely hold number syllables (월요일, 구분, 이 시는) stay words.
// Pure; any thread.
#include <QString>

namespace KoreanNumbers {
QString apply(const QString& text);
}
