/*
 * Builds the list of reading languages by merging the engine's JSON list with the installed system
 * voices. discover() does the blocking work on the calling thread: it refreshes the system voices,
 * gathers the engine entries into maps keyed by locale code, has capability() turn each code's
 * voices into one record, and sorts the records. discoverAsync() runs the same work on a
 * background queue and hands the outcome to the main queue. The count and the test gate are shared
 * between threads under one lock, while the cached flag belongs to the thread that ran the
 * discovery.
 */
#include "synthesis/VoiceDiscovery.h"

#include <mutex>
#include <set>

#include "core/Log.h"
#include "platform/audio/SystemVoices.h"
#include "platform/queues/GlobalQueue.h"
#include "platform/queues/MainQueue.h"
#include "platform/text/LocaleNames.h"
#include "synthesis/EngineLanguages.h"
#include "synthesis/VoiceOrdering.h"

namespace ProviderRegistry {
namespace {

// Guards both the count and the gate below. It is allocated once and never freed, so a discovery
// still running while the process exits can use it.
std::mutex& countLock() {
    static auto* m = new std::mutex();
    return *m;
}
int& discoveryCount() {
    static int n = 0;
    return n;
}
std::shared_ptr<QSemaphore>& gate() {
    static auto* g = new std::shared_ptr<QSemaphore>();
    return *g;
}

// discover() overwrites this flag on its own thread, so it has to be read there before the next
// discover() runs.
thread_local bool discoveryCached = false;

// The codes for which better system voices can be downloaded. espeak-ng has
// no such downloads, so the set stays empty here.
const QSet<QString>& upgradeCatalogue() {
    // The initialiser runs on the first call only, so the line is logged once per launch and not
    // once per locale code.
    static const QSet<QString> set = [] {
        Log::write(
            QStringLiteral("languages: the system voices have no better versions to download here; no "
                           "offer is made for them"));
        return QSet<QString>();
    }();
    return set;
}

// A missing key, a null and a value of another type give the fallback. The contains() test has to
// come first, since operator[] on a const Json must not be given an absent key.
QString stringOr(const Json& object, const char* key, const QString& fallback) {
    if (object.contains(key) && object[key].is_string()) return QString::fromStdString(object[key].get<std::string>());
    return fallback;
}

bool boolOr(const Json& object, const char* key, bool fallback) {
    if (object.contains(key) && object[key].is_boolean()) return object[key].get<bool>();
    return fallback;
}
}  // namespace

QString capitalized(const QString& text) {
    QString out = text;
    bool startOfWord = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isSpace()) {
            startOfWord = true;
            continue;
        }
        // Only white space starts a new word: "FEMALE VOICE" becomes "Female Voice", but "en-us"
        // becomes "En-us".
        out[i] = startOfWord ? out[i].toUpper() : out[i].toLower();
        startOfWord = false;
    }
    return out;
}

namespace {
// espeak-ng names a voice that has no name of its own by its language, in
// English ("Japanese"): such a voice takes the language's name in the
// interface language.
QString systemVoiceName(const SystemVoice& v) {
    const std::optional<QString> english =
        LocaleNames::languageName(LocaleNames::baseLanguage(v.language), QStringLiteral("en"));
    // The match is exact: "Japanese" is replaced, while a name such as "Japanese 2" would stay as
    // it is.
    return english && *english == v.name ? menuName(v.language) : v.name;
}
}  // namespace

std::map<QString, std::vector<VoiceOption>> appleVoices() {
    std::map<QString, std::vector<VoiceOption>> byCode;
    for (const SystemVoice& v : SystemVoices::all()) {
        VoiceOption o;
        o.id = v.identifier;
        o.name = systemVoiceName(v);
        o.provider = Provider::apple;
        o.quality = v.quality;
        o.gender = v.gender;
        o.fetched = true;
        byCode[v.language].push_back(o);
    }
    for (auto& [code, list] : byCode) sortSystemVoices(list);
    return byCode;
}

LanguageCapability capability(const QString& code, const QString& name, std::vector<VoiceOption> engine,
                              const std::vector<VoiceOption>& apple, const std::optional<QString>& extra,
                              bool hasUpgrade, const QSet<QString>& kokoroTimed) {
    const bool hasKokoro =
        std::any_of(engine.begin(), engine.end(), [](const VoiceOption& v) { return v.provider == Provider::kokoro; });
    // Supertonic voices are dropped when Kokoro voices exist, need no extra, and time words at
    // least as well for this code, so a tie drops them too. While an extra is needed they stay,
    // because the choice below then passes Kokoro over.
    if (!extra && hasKokoro &&
        wordTiming(Provider::kokoro, code, kokoroTimed) >= wordTiming(Provider::supertonic, code, kokoroTimed)) {
        engine.erase(std::remove_if(engine.begin(), engine.end(),
                                    [](const VoiceOption& v) { return v.provider == Provider::supertonic; }),
                     engine.end());
    }
    std::vector<VoiceOption> all = engine;
    all.insert(all.end(), apple.begin(), apple.end());

    // The preferred family is the one with the best word timing and, on equal timing, the lower
    // rank. Kokoro is passed over while an extra is needed, though its voices stay in the list.
    // With nothing left to choose from, the answer is apple, even if the list holds no apple
    // voice.
    std::optional<Provider> best;
    for (const VoiceOption& v : all) {
        if (extra && v.provider == Provider::kokoro) continue;
        if (!best) {
            best = v.provider;
            continue;
        }
        const WordTiming t = wordTiming(v.provider, code, kokoroTimed);
        const WordTiming bt = wordTiming(*best, code, kokoroTimed);
        if (t > bt || (t == bt && Providers::rank(v.provider) < Providers::rank(*best))) best = v.provider;
    }
    sortCatalogueVoices(all);
    LanguageCapability c;
    c.code = code;
    c.name = name;
    c.voices = std::move(all);
    c.preferred = best.value_or(Provider::apple);
    c.needsExtra = extra;
    c.hasUpgrade = hasUpgrade;
    c.kokoroTimed = kokoroTimed;
    return c;
}

std::vector<LanguageCapability> discover(double timeout) {
    // The one place the system voices are read again: voices installed or
    // removed since the last discovery show up here.
    SystemVoices::refresh();
    // Must follow the refresh above, or the merge would use the earlier set of system voices.
    const std::map<QString, std::vector<VoiceOption>> apple = appleVoices();
    const EngineList list = kokoroLanguages(timeout);
    const Json entries = list.langs.value_or(Json::array());
    discoveryCached = list.cached && !entries.empty();

    std::map<QString, std::vector<VoiceOption>> engineVoices;
    std::map<QString, QString> extras;
    std::vector<QString> engineCodes;
    QSet<QString> supertonic, roman, unobtainable;
    for (const Json& entry : entries) {
        // contains() is false for anything but an object, so malformed entries are skipped here
        // too.
        if (!entry.contains("code") || !entry["code"].is_string()) continue;
        const QString code = QString::fromStdString(entry["code"].get<std::string>());
        const QString providerText = stringOr(entry, "provider", QStringLiteral("kokoro"));
        Provider family = Provider::kokoro;
        if (providerText == QLatin1String("supertonic")) family = Provider::supertonic;
        else if (providerText == QLatin1String("apple")) family = Provider::apple;
        // Families are noted by the first two letters of the code: "pt-BR" is noted as "pt".
        if (family == Provider::supertonic) supertonic.insert(code.left(2));
        if (family == Provider::kokoro && boolOr(entry, "romanize", false)) roman.insert(code.left(2));
        // operator[] creates the list if needed, so entries that share a code add to one list, and
        // a code without voices still gets a record.
        std::vector<VoiceOption>& voices = engineVoices[code];
        if (std::find(engineCodes.begin(), engineCodes.end(), code) == engineCodes.end()) engineCodes.push_back(code);
        if (entry.contains("voices") && entry["voices"].is_array()) {
            for (const Json& v : entry["voices"]) {
                if (!v.is_object() || !v.contains("id") || !v["id"].is_string()) continue;
                VoiceOption o;
                o.id = QString::fromStdString(v["id"].get<std::string>());
                o.name = stringOr(v, "name", o.id);
                o.gender = capitalized(stringOr(v, "gender", QString()));
                o.provider = family;
                o.quality = 0;
                // A Kokoro voice without a fetched flag counts as not yet fetched; voices of the
                // other families count as present.
                o.fetched = family == Provider::kokoro ? boolOr(v, "fetched", false) : true;
                o.spokenBy = stringOr(v, "spoken_by", QString());
                voices.push_back(o);
            }
        }
        if (family == Provider::kokoro && entry.contains("needs_extra") && entry["needs_extra"].is_string()) {
            extras[code] = QString::fromStdString(entry["needs_extra"].get<std::string>());
            if (!boolOr(entry, "extra_installable", true)) unobtainable.insert(code);
        }
    }
    // An empty engine answer leaves both notes alone. With entries, the romanizable set is noted
    // even when it is empty.
    if (!supertonic.isEmpty()) noteSupertonicLanguages(supertonic);
    if (!entries.empty()) noteRomanizable(roman);

    // The set holds each code once and in order, so the stable sort at the end leaves languages
    // that compare equal in code order.
    std::set<QString> codes(engineCodes.begin(), engineCodes.end());
    for (const auto& [code, voices] : apple) codes.insert(code);
    std::vector<LanguageCapability> out;
    for (const QString& code : codes) {
        auto e = engineVoices.find(code);
        auto a = apple.find(code);
        auto x = extras.find(code);
        out.push_back(capability(
            code, displayName(code), e != engineVoices.end() ? e->second : std::vector<VoiceOption>{},
            a != apple.end() ? a->second : std::vector<VoiceOption>{},
            x != extras.end() ? std::optional<QString>(x->second) : std::nullopt, upgradeCatalogue().contains(code)));
        out.back().extraInstallable = !unobtainable.contains(code);
    }
    sortCatalogueLanguages(out);
    return out;
}

bool lastDiscoveryUsedCache() { return discoveryCached; }

void discoverAsync(DiscoveryDone done) {
    GlobalQueue::async([done = std::move(done)] {
        std::vector<LanguageCapability> result = discover(5);
        // Read here because the main thread has a flag of its own.
        const bool usedCache = lastDiscoveryUsedCache();
        std::shared_ptr<QSemaphore> g;
        {
            // The lock covers only the count and the copy of the gate pointer; holding it while
            // waiting would block setTestGate() and discoveries(). The copy also keeps the
            // semaphore alive if the gate is replaced meanwhile. The count goes up before the
            // wait, so a test can see a discovery that is held at the gate.
            std::lock_guard<std::mutex> lock(countLock());
            ++discoveryCount();
            g = gate();
        }
        if (g) g->acquire();
        MainQueue::async([done, result = std::move(result), usedCache] { done(result, usedCache); });
    });
}

int discoveries() {
    std::lock_guard<std::mutex> lock(countLock());
    return discoveryCount();
}

std::shared_ptr<QSemaphore> testGate() {
    std::lock_guard<std::mutex> lock(countLock());
    return gate();
}

void setTestGate(std::shared_ptr<QSemaphore> g) {
    std::lock_guard<std::mutex> lock(countLock());
    gate() = std::move(g);
}

}  // namespace ProviderRegistry
