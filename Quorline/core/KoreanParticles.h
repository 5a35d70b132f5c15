#pragma once
// Korean particles after a filled-in name: a translation writes both forms,
// "이(가)", "을(를)", "은(는)", "과(와)", "(으)로", and the word before them
// decides which one is read. Pure; any thread.
#include <QString>

namespace KoreanParticles {

// The text with every written-out pair replaced by the form the word before
// it takes: after a final consonant "이", "을", "은", "과", "으로" (but "로"
// after a final ㄹ); otherwise "가", "를", "는", "와", "로".
QString resolve(const QString& text);

}  // namespace KoreanParticles
