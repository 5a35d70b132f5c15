#pragma once
// The value types with which the application talks about voices, and the
// small fixed rules that go with them. Pure values; safe on any thread.
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/LanguagePref.h"
#include "core/Provider.h"

// The family facts beyond the stored name.
namespace ProviderFacts {
// The picker heading above a family's voices (interface text).
QString pickerHeading(Provider p);
// Whether the family gives per-word timings for the language.
bool wordTimings(Provider p, const QString& code);
}  // namespace ProviderFacts

enum class WordTiming { none = 0, block = 1, words = 2 };
std::optional<WordTiming> wordTimingFromRaw(int value);
inline bool operator<(WordTiming a, WordTiming b) { return static_cast<int>(a) < static_cast<int>(b); }
inline bool operator<=(WordTiming a, WordTiming b) { return static_cast<int>(a) <= static_cast<int>(b); }
inline bool operator>(WordTiming a, WordTiming b) { return static_cast<int>(a) > static_cast<int>(b); }
inline bool operator>=(WordTiming a, WordTiming b) { return static_cast<int>(a) >= static_cast<int>(b); }

struct VoiceOption {
    QString id;
    QString name;
    Provider provider = Provider::kokoro;
    int quality = 0;
    QString gender;
    std::optional<QString> accent;
    bool fetched = true;
    // The synthesiser voice that really speaks an engine id ("festival slt"),
    // where the engine names one: several ids may share it.
    QString spokenBy;

    bool operator==(const VoiceOption&) const = default;
    // "Female"/"Male" in the interface language, any other text unchanged.
    QString genderLabel() const;
    // The name, or the name, " · " and the gender label.
    QString label() const;
};

struct VoiceUpgrade {
    enum class Kind { none, inApp, macOS };
    Kind kind = Kind::none;
    QString extra;  // the engine language pack, for inApp only

    static VoiceUpgrade none() { return {}; }
    static VoiceUpgrade inApp(const QString& extra) { return {Kind::inApp, extra}; }
    static VoiceUpgrade macOS() { return {Kind::macOS, QString()}; }
    bool operator==(const VoiceUpgrade& o) const { return kind == o.kind && (kind != Kind::inApp || extra == o.extra); }
};

struct LanguageCapability {
    QString code;
    QString name;
    std::vector<VoiceOption> voices;
    Provider preferred = Provider::apple;
    std::optional<QString> needsExtra;
    // False where this installation can never get the pack: nothing is
    // downloaded at run time, so neither an offer nor "Improve…" is shown.
    bool extraInstallable = true;
    bool hasUpgrade = false;
    QSet<QString> kokoroTimed;

    WordTiming timing(Provider p) const;
    // All voices, less the Kokoro ones while a pack is missing.
    std::vector<VoiceOption> usableVoices() const;
    bool isAvailable() const;
    int bestQuality() const;
    std::optional<VoiceOption> defaultVoice() const;
    bool offersMacOSUpgrade(const VoiceOption& chosen) const;
    VoiceUpgrade upgrade(const VoiceOption& chosen) const;
};

namespace KokoroGrade {
// The scale, worst to best.
const QStringList& scale();
// The grade of a known voice id, or none.
std::optional<QString> grade(const QString& id);
// The place of the id's grade on the scale; 6 ("C") when ungraded.
int rank(const QString& id);
// "C-" or better, or ungraded.
bool isGood(const QString& id);
}  // namespace KokoroGrade

namespace ProviderRegistry {
const QSet<QString>& kokoroTimedLanguages();
// Kokoro voice-id letter → locale code.
const std::vector<std::pair<QString, QString>>& kokoroPrefixes();
// The base language: the part before the first "-".
QString baseLanguage(const QString& code);
WordTiming wordTiming(Provider p, const QString& code, const QSet<QString>& kokoroTimed);
QString language(const QString& kokoroVoice);
bool canSpeakNow(const LanguagePref& pref, const std::optional<LanguageCapability>& capability,
                 bool appleVoiceInstalled);
}  // namespace ProviderRegistry
