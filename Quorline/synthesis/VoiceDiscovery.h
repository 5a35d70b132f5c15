#pragma once
// Discovery: the engine's language list merged with the installed system
// voices into one capability per locale code.
#include <QSemaphore>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "synthesis/VoiceRecords.h"

namespace ProviderRegistry {

// The installed system voices by locale code, each list in system-voice order.
std::map<QString, std::vector<VoiceOption>> appleVoices();

LanguageCapability capability(const QString& code, const QString& name, std::vector<VoiceOption> engine,
                              const std::vector<VoiceOption>& apple, const std::optional<QString>& extra,
                              bool hasUpgrade, const QSet<QString>& kokoroTimed = kokoroTimedLanguages());

// Blocks (never on the main thread); in catalogue language order.
std::vector<LanguageCapability> discover(double timeout);
// Whether the last discover() on this thread used a non-empty cached list.
bool lastDiscoveryUsedCache();
using DiscoveryDone = std::function<void(const std::vector<LanguageCapability>&, bool usedCache)>;
// Returns at once; `done` runs on the main queue.
void discoverAsync(DiscoveryDone done);

// Asynchronous discoveries completed since launch.
int discoveries();
// When set, each asynchronous discovery waits on it before delivering.
std::shared_ptr<QSemaphore> testGate();
void setTestGate(std::shared_ptr<QSemaphore> gate);

// Each word's first letter upper case, the rest lower case.
QString capitalized(const QString& text);
}
