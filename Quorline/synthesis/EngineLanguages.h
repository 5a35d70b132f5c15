#pragma once
// The engine's language list over its loopback HTTP port, the cache of the
// last good list ("languages.json"), language-pack installs, and the two
// process-wide language sets the list feeds.
#include <QSet>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace ProviderRegistry {

using Json = nlohmann::ordered_json;

struct EngineError {
    enum class Kind { refused, unreachable };
    Kind kind = Kind::unreachable;
    QString reason;  // for refused

    static EngineError refused(const QString& why) { return {Kind::refused, why}; }
    static EngineError unreachable() { return {Kind::unreachable, QString()}; }
    QString errorDescription() const;
};

// The failure of a pack install: an engine error, or the transport error of
// the request itself.
struct InstallFailure {
    std::optional<EngineError> engine;
    QString transportError;
    QString errorDescription() const { return engine ? engine->errorDescription() : transportError; }
};
// Called with nothing on success.
using InstallDone = std::function<void(const std::optional<InstallFailure>&)>;

struct EngineList {
    std::optional<Json> langs;  // an array of objects
    bool cached = true;         // false only for a live 200 reply in time
};

// Blocks for at most about `timeout` seconds; background threads only.
EngineList kokoroLanguages(double timeout);
const QString& cachePath();
struct CachedVoice {
    QString code;
    QString id;
};
std::optional<CachedVoice> cachedKokoroVoice(const QString& languagePrefix);

QSet<QString> supertonicLanguages();
QSet<QString> romanizable();
void noteSupertonicLanguages(const QSet<QString>& languages);
void noteRomanizable(const QSet<QString>& languages);

// Returns at once; `done` runs once on the main queue, except for a code or
// address that cannot be used, where it runs at once on the calling thread.
void installExtra(const QString& code, InstallDone done);

// Seams with production defaults: whether the engine answers on its socket,
// and making it ready for reading (blocking; started or installed on demand).
extern std::function<bool()> engineIsUp;
extern std::function<bool()> prepareEngine;

}  // namespace ProviderRegistry
