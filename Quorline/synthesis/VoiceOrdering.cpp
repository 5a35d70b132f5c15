/*
 * Puts voices and languages in order, groups voices into headed sections for a combo box, and
 * names languages in the interface language. fill() goes through sections(), which regroups a copy
 * by family and keeps the caller's order within each group. selectedVoiceID() is its counterpart
 * and reads back the id that fill() stored with an item. The sorts are stable, so the order of the
 * input decides ties.
 */
#include "synthesis/VoiceOrdering.h"

#include <QComboBox>
#include <QStandardItemModel>
#include <algorithm>

#include "platform/text/LocaleNames.h"
#include "synthesis/VoiceTexts.h"

namespace ProviderRegistry {

// Comparing whole code points puts "Z" before "a" and "é" after "z", the same under every system
// locale. Normalising first makes a composed "é" equal to an "e" followed by a combining accent.
bool plainLess(const QString& a, const QString& b) {
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

void sortSystemVoices(std::vector<VoiceOption>& voices) {
    std::stable_sort(voices.begin(), voices.end(), [](const VoiceOption& a, const VoiceOption& b) {
        if (a.quality != b.quality) return a.quality > b.quality;
        return plainLess(a.name, b.name);
    });
}

void sortCatalogueVoices(std::vector<VoiceOption>& voices) {
    std::stable_sort(voices.begin(), voices.end(), [](const VoiceOption& a, const VoiceOption& b) {
        const int ra = Providers::rank(a.provider), rb = Providers::rank(b.provider);
        if (ra != rb) return ra < rb;
        // Voices of equal rank and grade keep the order they came in, so a list already put in
        // system-voice order stays that way within its family.
        return KokoroGrade::rank(a.id) > KokoroGrade::rank(b.id);
    });
}

void sortCatalogueLanguages(std::vector<LanguageCapability>& capabilities) {
    std::stable_sort(capabilities.begin(), capabilities.end(), [](const LanguageCapability& a, const LanguageCapability& b) {
        const int ra = Providers::rank(a.preferred), rb = Providers::rank(b.preferred);
        if (ra != rb) return ra < rb;
        return plainLess(a.name, b.name);
    });
}

std::vector<PickerSection> sections(const std::vector<VoiceOption>& voices) {
    std::vector<VoiceOption> sorted = voices;
    std::stable_sort(sorted.begin(), sorted.end(), [](const VoiceOption& a, const VoiceOption& b) {
        return Providers::rank(a.provider) < Providers::rank(b.provider);
    });
    std::vector<std::pair<QString, std::vector<VoiceOption>>> keyed;
    // Sections are keyed by their translated heading and appear in the order in which each heading
    // is first met. Voices with the same heading share a section even if their families differ.
    for (const VoiceOption& v : sorted) {
        QString key;
        if (v.provider == Provider::apple)
            key = v.accent ? L(QStringLiteral("System · %@"), *v.accent)
                           : L(QStringLiteral("System voices"));
        else
            key = v.accent ? *v.accent : L(QStringLiteral("Advanced voices"));
        auto it = std::find_if(keyed.begin(), keyed.end(), [&](const auto& s) { return s.first == key; });
        if (it == keyed.end()) keyed.push_back({key, {v}});
        else it->second.push_back(v);
    }
    std::vector<PickerSection> out;
    // A single section gets no heading, as there is nothing to tell it apart from.
    for (auto& [key, list] : keyed)
        out.push_back({keyed.size() > 1 ? std::optional<QString>(key) : std::nullopt, std::move(list)});
    return out;
}

// Signals are not blocked, so handlers connected to the combo box can run while it is being
// cleared and filled.
void fill(QComboBox* button, const std::vector<VoiceOption>& voices, const QString& selecting) {
    if (!button) return;
    button->clear();
    auto* model = qobject_cast<QStandardItemModel*>(button->model());
    for (const PickerSection& section : sections(voices)) {
        if (section.heading) {
            // A heading carries no data, which is how selectedVoiceID() tells it from a voice.
            button->addItem(*section.heading);
            if (model) model->item(button->count() - 1)->setEnabled(false);
        }
        for (const VoiceOption& v : section.voices) {
            button->addItem(QStringLiteral("  ") + v.label(), v.id);
            if (v.id == selecting) button->setCurrentIndex(button->count() - 1);
        }
    }
}

std::optional<QString> selectedVoiceID(const QComboBox* button) {
    if (!button || button->currentIndex() < 0) return std::nullopt;
    const QVariant data = button->currentData();
    if (data.typeId() != QMetaType::QString) return std::nullopt;
    return data.toString();
}

// Tries the full locale name, then the name of the two-letter language, and last the code itself,
// so the result is not empty for a code that has no name.
QString displayName(const QString& code) {
    const QString ui = VoiceTexts::interfaceLocale();
    std::optional<QString> name = LocaleNames::localeName(code, ui);
    if (!name) name = LocaleNames::languageName(code.left(2), ui);
    return LocaleNames::upperFirst(name.value_or(code), ui);
}

bool hasDisplayName(const QString& code) { return LocaleNames::namesLanguage(code, VoiceTexts::interfaceLocale()); }

// Leaves out the region: for "pt-BR" only the language "pt" is named, unless it has no name.
QString shortName(const QString& code) {
    const std::optional<QString> name = LocaleNames::languageName(code.left(2), VoiceTexts::interfaceLocale());
    return name ? *name : displayName(code);
}

QString menuName(const QString& code) { return LocaleNames::upperFirst(shortName(code), VoiceTexts::interfaceLocale()); }

}  // namespace ProviderRegistry
