#pragma once
// The orders of voices and reading languages, picker sections, filling a
// pop-up button from them, and language names for the interface.
#include <QString>
#include <optional>
#include <vector>

#include "synthesis/VoiceRecords.h"

class QComboBox;

struct PickerSection {
    std::optional<QString> heading;
    std::vector<VoiceOption> voices;
};

namespace ProviderRegistry {
// Code-point order after canonical normalisation, not a collation.
bool plainLess(const QString& a, const QString& b);

// Higher quality first, then name; stable.
void sortSystemVoices(std::vector<VoiceOption>& voices);
// Family by rank, then higher Kokoro grade; stable.
void sortCatalogueVoices(std::vector<VoiceOption>& voices);
// Preferred family by rank, then name.
void sortCatalogueLanguages(std::vector<LanguageCapability>& capabilities);

std::vector<PickerSection> sections(const std::vector<VoiceOption>& voices);
// Headings become disabled items; each voice item carries its id as data.
void fill(QComboBox* button, const std::vector<VoiceOption>& voices, const QString& selecting);
std::optional<QString> selectedVoiceID(const QComboBox* button);

QString displayName(const QString& code);
// Whether `displayName` is a real name rather than the code itself.
bool hasDisplayName(const QString& code);
QString shortName(const QString& code);
QString menuName(const QString& code);
}
