#pragma once
// The settings file: where it lives, how it is read, repaired and migrated,
// and how the record is written back.
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/Prefs.h"

namespace PrefsStore {

// "<test home>/config", else "~/.config/quorline" + the variant slug.
const QString& dir();
const QString& path();
// Where an unreadable settings file is kept before it is replaced.
QString keptBadPath();
// A copy of the last record saved, read when the file cannot be.
QString lastGoodPath();
// Where the settings go while something that cannot be replaced stands at
// `path()` (a folder): read at the next start in its place.
QString keptElsewherePath();
// Where an unreadable last good copy is kept before it is replaced.
QString keptBadLastGoodPath();
// A settings file larger than this is not read (and kept aside when replaced).
inline constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

// Reads, decodes, repairs and migrates; saves when a migration says so. A
// file that loads cleanly becomes the last good copy. Off the main thread it
// is loadReadOnly().
Prefs load();
// For readers off the main thread: decodes and repairs in memory, runs no
// migration and never writes, so it cannot overwrite a newer save.
Prefs loadReadOnly();
// Creates the folder (0700) with its parents and replaces the file in one
// step, then the last good copy. A record that could not be written is
// written again after a few seconds unless a newer save comes first; the
// user is told once. A record larger than maxFileBytes is refused (false,
// nothing written, the user told once): the caller keeps its previous one.
// A link to a file that holds no settings is replaced, never written into.
bool save(const Prefs& prefs);
// True while a failed save waits for its retry.
bool hasUnsavedChanges();

struct VoiceRoute {
    QString code;
    Provider provider = Provider::kokoro;
    QString voice;
    bool operator==(const VoiceRoute&) const = default;
};
using VoiceRouteFunction = std::function<std::optional<VoiceRoute>(const QString& code)>;

// The first list of a machine whose language is not English.
std::vector<LanguagePref> seededForMac(const std::vector<LanguagePref>& list, const QString& systemLanguage,
                                       const VoiceRouteFunction& voiceFor);
// The list with a reading language of the interface language first.
std::vector<LanguagePref> promoting(const std::vector<LanguagePref>& list, AppLanguage language,
                                    const VoiceRouteFunction& voiceFor);
// A voice route for a language on this machine, or none.
std::optional<VoiceRoute> macVoice(const QString& code);

// An installed system voice as the voice subsystem lists it.
struct SystemVoice {
    QString identifier;
    QString language;  // e.g. "ko-KR"
    int quality = 1;
    bool isNovelty = false;
};

// What the store needs to know about voices. The voice subsystem installs the
// real answers at launch; until then each one answers safely.
struct VoiceFacts {
    // The locale code a Kokoro voice id implies; "en-GB" when unknown.
    std::function<QString(const QString& voiceID)> languageForKokoroVoice;
    // The first cached engine language whose code starts with the prefix,
    // with its first voice id.
    std::function<std::optional<std::pair<QString, QString>>(const QString& prefix)> cachedKokoroVoice;
    // The installed system voices, in the system's order.
    std::function<std::vector<SystemVoice>()> installedSystemVoices;
    // A system-voice identifier for a language tag such as "ko-KR".
    std::function<std::optional<QString>(const QString& tag)> bestAppleVoice;
};
// Members left empty keep their safe answers.
void setVoiceFacts(VoiceFacts facts);
VoiceFacts voiceFacts();

}  // namespace PrefsStore
