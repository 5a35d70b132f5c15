#pragma once
// The reading languages' codes and voices, in order, as the voice pickers ask for them.
#include <QStringList>
#include <vector>

#include "core/Prefs.h"

inline QStringList languageCodes(const std::vector<LanguagePref>& languages) {
    QStringList out;
    for (const auto& l : languages) out << l.code;
    return out;
}

inline QStringList languageVoices(const std::vector<LanguagePref>& languages) {
    QStringList out;
    for (const auto& l : languages) out << l.voice;
    return out;
}
