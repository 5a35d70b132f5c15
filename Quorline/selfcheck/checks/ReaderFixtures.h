#pragma once
// Texts and printed forms shared by the reading-voice check groups.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/LanguagePref.h"
#include "core/Splitter.h"
#include "synthesis/LanguageRouter.h"

namespace ReaderFixtures {

inline QString u(const char* text) { return QString::fromUtf8(text); }

// Three English sentences, the second opening with a Korean name.
inline QString meetingParagraph() {
    return u("I met with the design team this morning to go over the launch plan. 김민준 said the onboarding screens "
             "still need another pass before Friday. We agreed to ship the beta next week and collect feedback from "
             "the first users.");
}

inline QString koreanMeetingRead() {
    return u("오늘 meeting은 3시에 시작해요. 자료는 Notion에 올려 두었으니 미리 확인해 주세요.");
}

inline QStringList sentenceTexts(const QString& text) {
    QStringList out;
    for (const SentencePtr& s : Splitter::sentences(text)) out << s->text;
    return out;
}

// Run codes, a run without a language written "—".
inline QStringList runCodes(const std::vector<LanguageRun>& runs) {
    QStringList out;
    for (const LanguageRun& r : runs) out << r.code.value_or(u("—"));
    return out;
}

inline QString voiceOr(const std::optional<LanguagePref>& pref, const QString& none) {
    return pref ? pref->voice : none;
}

}  // namespace ReaderFixtures
