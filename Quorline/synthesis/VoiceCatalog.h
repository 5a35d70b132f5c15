#pragma once
// The application's one current list of reading languages and voices: the
// latest discovery, refreshed one discovery at a time. Main thread only.
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "synthesis/VoiceRecords.h"

class VoiceCatalog {
public:
    // "quorline.voiceCatalogChanged", posted with no object after each stored result.
    static const QString& voiceCatalogChanged();

    static VoiceCatalog& shared();

    void refresh(std::function<void()> completion = {});
    void refreshIfMissingEngineVoices();
    static bool shouldRefresh(bool hasEngineVoices, bool usedCache) { return !hasEngineVoices || usedCache; }

    bool hasEngineVoices() const;
    std::optional<LanguageCapability> capability(const QString& code) const;
    struct Found {
        QString code;
        VoiceOption voice;
    };
    std::optional<Found> lookup(const QString& id) const;
    bool contains(const QString& id) const { return lookup(id).has_value(); }
    std::vector<VoiceOption> voices(const QString& code, const QSet<QString>& keeping) const;
    std::vector<VoiceOption> pickerOptions(const LanguagePref& pref, bool onlyLanguage) const;

    const std::vector<LanguageCapability>& capabilities() const { return capabilities_; }
    bool isRefreshing() const { return refreshing_; }
    bool isRefreshPending() const { return refreshPending_; }
    bool listIsCached() const { return listIsCached_; }

    // For checks and tests: put a list in place as a discovery would.
    void adopt(std::vector<LanguageCapability> capabilities, bool usedCache);

    // Who the engine says read the voice `id` (a reply's spoken_by): the list
    // is discovered again when that is not who it names, once for each change.
    void noteSpokenBy(const QString& id, const QString& spokenBy);
    // The voice's name as the bar shows it: with the backup that reads it,
    // and why, while the model of its own does not.
    static QString nameWithBackup(const QString& name, const std::optional<VoiceOption>& voice);

private:
    VoiceCatalog();
    void startDiscovery();
    void finished(std::vector<LanguageCapability> capabilities, bool usedCache);

    std::vector<LanguageCapability> capabilities_;
    bool refreshing_ = false;
    bool refreshPending_ = false;
    std::vector<std::function<void()>> waiting_;
    bool listIsCached_ = false;
    std::map<QString, QString> lastSpokenBy_;  // voice id -> the last reply's spoken_by
    std::shared_ptr<VoiceCatalog*> alive_;
};

struct ReadAsItem {
    QString code;
    QString name;
    bool speaks = false;
};

namespace ProviderRegistry {
// Any thread: the installed system voices are listed afresh.
std::optional<QString> bestAppleVoice(const QString& code);
// Main thread.
std::vector<ReadAsItem> readAsItems(const std::vector<LanguagePref>& languages);
}  // namespace ProviderRegistry
