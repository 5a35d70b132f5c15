/*
 * Holds the languages and voices found by the last discovery and answers lookups and picker lists
 * from them. One discovery runs at a time: refresh starts it, finished adopts the result, and
 * requests made meanwhile are folded into a single further run. Nothing here takes a lock, so
 * calls and discovery results have to arrive on one thread. The ProviderRegistry functions at the
 * end choose a system voice and build the read-as menu, the latter from the shared catalog.
 */
#include "synthesis/VoiceCatalog.h"

#include "platform/audio/SystemVoices.h"
#include "platform/queues/NotificationCenter.h"
#include "synthesis/VoiceDiscovery.h"
#include "synthesis/VoiceOrdering.h"
#include "synthesis/VoiceTexts.h"

const QString& VoiceCatalog::voiceCatalogChanged() {
    static const QString name = QStringLiteral("quorline.voiceCatalogChanged");
    return name;
}

// The token lets a discovery that outlives the catalog notice it: the callback holds it weakly and
// drops its result once it is gone.
VoiceCatalog::VoiceCatalog() : alive_(std::make_shared<VoiceCatalog*>(this)) {}

VoiceCatalog& VoiceCatalog::shared() {
    static auto* catalog = new VoiceCatalog();
    return *catalog;
}

void VoiceCatalog::refresh(std::function<void()> completion) {
    if (completion) waiting_.push_back(std::move(completion));
    if (refreshing_) {
        // The running discovery may have begun before the change that prompted this call, so
        // another must follow. Three calls during one run still cause only one more.
        refreshPending_ = true;
        return;
    }
    refreshing_ = true;
    startDiscovery();
}

void VoiceCatalog::refreshIfMissingEngineVoices() {
    if (refreshing_) {
        refreshPending_ = true;
        return;
    }
    if (!shouldRefresh(hasEngineVoices(), listIsCached_)) return;
    refreshing_ = true;
    startDiscovery();
}

void VoiceCatalog::startDiscovery() {
    std::weak_ptr<VoiceCatalog*> weak = alive_;
    ProviderRegistry::discoverAsync([weak](const std::vector<LanguageCapability>& caps, bool usedCache) {
        if (auto self = weak.lock()) (*self)->finished(caps, usedCache);
    });
}

void VoiceCatalog::finished(std::vector<LanguageCapability> capabilities, bool usedCache) {
    adopt(std::move(capabilities), usedCache);
    refreshing_ = false;
    if (refreshPending_) {
        // Stays marked as refreshing between the two runs, and the waiting callbacks are kept
        // until a run ends with nothing pending.
        refreshing_ = true;
        refreshPending_ = false;
        startDiscovery();
        return;
    }
    std::vector<std::function<void()>> done;
    // Swapped out first, because a callback may call refresh and add to waiting_ while this loop
    // runs.
    done.swap(waiting_);
    for (auto& fn : done) fn();
}

void VoiceCatalog::adopt(std::vector<LanguageCapability> capabilities, bool usedCache) {
    capabilities_ = std::move(capabilities);
    listIsCached_ = usedCache;
    NotificationCenter::shared().post(voiceCatalogChanged());
}

void VoiceCatalog::noteSpokenBy(const QString& id, const QString& spokenBy) {
    if (spokenBy.isEmpty()) return;
    QString& last = lastSpokenBy_[id];
    if (last == spokenBy) return;
    // Noted before the list is compared, so a list that goes on disagreeing causes one refresh per
    // new name, not one per reading.
    last = spokenBy;
    const std::optional<Found> found = lookup(id);
    if (found && found->voice.spokenBy != spokenBy) refresh();
}

QString VoiceCatalog::nameWithBackup(const QString& name, const std::optional<VoiceOption>& voice) {
    // Only a voice read by another than its own has a reason in brackets.
    if (!voice || !voice->spokenBy.endsWith(u')') || !voice->spokenBy.contains(QStringLiteral(" ("))) return name;
    return name + QStringLiteral(" \u2014 ") + VoiceTexts::spokenBy(voice->spokenBy);
}

bool VoiceCatalog::hasEngineVoices() const {
    for (const LanguageCapability& c : capabilities_)
        for (const VoiceOption& v : c.voices)
            if (v.provider != Provider::apple) return true;
    return false;
}

std::optional<LanguageCapability> VoiceCatalog::capability(const QString& code) const {
    for (const LanguageCapability& c : capabilities_)
        if (c.code == code) return c;
    return std::nullopt;
}

// Searches usable voices only, so an id that is listed but not usable gives none. The first
// language holding the id wins.
std::optional<VoiceCatalog::Found> VoiceCatalog::lookup(const QString& id) const {
    for (const LanguageCapability& c : capabilities_)
        for (const VoiceOption& v : c.usableVoices())
            if (v.id == id) return Found{c.code, v};
    return std::nullopt;
}

// Leaves out Kokoro voices with a grade that is not good, except those in keeping; an ungraded
// voice is not weak. From a good A, a weak B and an Apple C come A and C, or all three when B is
// kept.
std::vector<VoiceOption> VoiceCatalog::voices(const QString& code, const QSet<QString>& keeping) const {
    const std::optional<LanguageCapability> c = capability(code);
    if (!c) return {};
    const std::vector<VoiceOption> list = c->usableVoices();
    auto weak = [](const VoiceOption& v) {
        return v.provider == Provider::kokoro && KokoroGrade::grade(v.id) && !KokoroGrade::isGood(v.id);
    };
    // Only a Kokoro voice that is not weak clears this. A language whose Kokoro voices are all
    // weak, or that has none, therefore keeps its full list.
    bool allWeak = true;
    for (const VoiceOption& v : list)
        if (v.provider == Provider::kokoro && !weak(v)) allWeak = false;
    if (allWeak) return list;
    std::vector<VoiceOption> out;
    for (const VoiceOption& v : list)
        if (!weak(v) || keeping.contains(v.id)) out.push_back(v);
    return out;
}

std::vector<VoiceOption> VoiceCatalog::pickerOptions(const LanguagePref& pref, bool onlyLanguage) const {
    // With English as the only language, both accents share one list, each voice labelled with its
    // accent. The chosen voice is kept even when weak, so it does not vanish from the picker.
    if (onlyLanguage && (pref.code == QLatin1String("en-US") || pref.code == QLatin1String("en-GB"))) {
        std::vector<VoiceOption> out;
        const std::pair<QString, QString> accents[] = {
            {QStringLiteral("en-US"), L(QStringLiteral("American"))},
            {QStringLiteral("en-GB"), L(QStringLiteral("British"))},
        };
        for (const auto& [code, label] : accents) {
            for (VoiceOption v : voices(code, {pref.voice})) {
                // A voice offered under both codes appears once, as American, since en-US is gone
                // through first.
                if (std::any_of(out.begin(), out.end(), [&](const VoiceOption& o) { return o.id == v.id; })) continue;
                v.accent = label;
                out.push_back(v);
            }
        }
        return out;
    }
    return voices(pref.code, {pref.voice});
}

namespace ProviderRegistry {

// Takes the first voice listed for the exact code. Failing that, it compares all voices whose code
// shares the first two characters, so pt-PT can fall back on pt-BR; the highest quality wins, and
// equal quality goes to the name plainLess puts first.
std::optional<QString> bestAppleVoice(const QString& code) {
    const auto byCode = appleVoices();
    auto it = byCode.find(code);
    if (it != byCode.end() && !it->second.empty()) return it->second.front().id;
    const QString prefix = code.left(2);
    std::optional<VoiceOption> best;
    for (const auto& [c, list] : byCode) {
        if (!c.startsWith(prefix)) continue;
        for (const VoiceOption& v : list)
            if (!best || v.quality > best->quality || (v.quality == best->quality && plainLess(v.name, best->name)))
                best = v;
    }
    if (!best) return std::nullopt;
    return best->id;
}

std::vector<ReadAsItem> readAsItems(const std::vector<LanguagePref>& languages) {
    std::vector<ReadAsItem> out;
    for (const LanguagePref& pref : languages) {
        // The system is asked only about Apple voices; for other providers canSpeakNow gets false
        // and has the capability to go by.
        const bool installed = pref.provider == Provider::apple && SystemVoices::installed(pref.voice).has_value();
        out.push_back({pref.code, menuName(pref.code),
                       canSpeakNow(pref, VoiceCatalog::shared().capability(pref.code), installed)});
    }
    return out;
}

}  // namespace ProviderRegistry
