/*
 * Fills the settings store's table of callbacks with functions that ask the registry and the
 * system voice list at the time of each call, so no voice list is captured at install time.
 */
#include "synthesis/VoiceFacts.h"

#include "core/PrefsStore.h"
#include "platform/audio/SystemVoices.h"
#include "synthesis/EngineLanguages.h"
#include "synthesis/VoiceCatalog.h"
#include "synthesis/VoiceRecords.h"

namespace VoiceFacts {

void install() {
    PrefsStore::VoiceFacts facts;
    facts.languageForKokoroVoice = [](const QString& id) { return ProviderRegistry::language(id); };
    // Unpacks the registry's record into the plain pair the store takes: the language code first,
    // the voice id second.
    facts.cachedKokoroVoice = [](const QString& prefix) -> std::optional<std::pair<QString, QString>> {
        const auto found = ProviderRegistry::cachedKokoroVoice(prefix);
        if (!found) return std::nullopt;
        return std::make_pair(found->code, found->id);
    };
    facts.installedSystemVoices = [] {
        std::vector<PrefsStore::SystemVoice> out;
        for (const SystemVoice& v : SystemVoices::all()) out.push_back({v.identifier, v.language, v.quality, false});
        return out;
    };
    facts.bestAppleVoice = [](const QString& tag) { return ProviderRegistry::bestAppleVoice(tag); };
    PrefsStore::setVoiceFacts(facts);
}

}  // namespace VoiceFacts
