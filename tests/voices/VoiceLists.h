#pragma once
// The ids of a voice list, in order, for comparing lists in tests.
#include <QStringList>
#include <vector>

#include "synthesis/VoiceRecords.h"

inline QStringList ids(const std::vector<VoiceOption>& voices) {
    QStringList out;
    for (const auto& v : voices) out << v.id;
    return out;
}
