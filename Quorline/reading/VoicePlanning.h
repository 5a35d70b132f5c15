#pragma once
// Which voice reads which stretch of a reading: the voice held for the whole
// reading, partner voices, the language runs of each sentence and one voice for
// a mixed sentence. Pure apart from logging; any thread.
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <map>
#include <optional>
#include <vector>

#include "core/LanguagePref.h"
#include "core/Sentence.h"
#include "synthesis/LanguageRouter.h"

namespace VoicePlanning {

// The outcome of one voice decision.
struct Hold {
    std::optional<LanguagePref> voice;  // one voice for the whole reading
    std::optional<QString> language;    // the read-as code, else the heaviest language
    std::map<QString, double> shares;   // each language's share of the text's weight
    bool chosen = false;                // follows the user's read-as choice
    std::optional<QString> supertonic;  // heaviest declared language on a Supertonic voice
    bool bySentence = false;            // a mix voice tried sentence by sentence

    std::optional<QString> logLine() const;

private:
    QString percent(const QString& code) const;
};

struct PlannedRun {
    LanguageRun run;
    std::optional<QString> romanize;  // two-letter hint for the engine
    bool operator==(const PlannedRun&) const = default;
};

// Settings read by every reading.
extern std::atomic<bool> oneVoiceForMixes;
const QSet<QString>& oneVoiceLanguages();

Hold hold(const QStringList& texts, const std::vector<LanguagePref>& languages, const std::optional<QString>& readAs,
          bool oneVoice = oneVoiceForMixes.load());
std::optional<LanguagePref> sharedVoice(const QStringList& texts, const std::vector<LanguagePref>& languages);
std::optional<LanguagePref> panelLanguage(const QString& text, const std::vector<LanguagePref>& languages,
                                          const std::optional<QString>& readAs);
LanguagePref pickerLanguage(const QString& text, const std::vector<LanguagePref>& languages);
std::optional<LanguagePref> mixVoice(const std::vector<LanguagePref>& present, const LanguagePref& main,
                                     const std::optional<LanguagePref>& primary);
std::optional<QString> supertonicStyle(const LanguagePref& pref);
std::optional<LanguagePref> heldVoice(const LanguagePref& held, const QString& text,
                                      const std::vector<LanguageRun>& runs, bool bySentence);
std::optional<LanguagePref> wholeSentenceVoice(const QString& text, const std::vector<LanguageRun>& runs,
                                               const std::optional<LanguagePref>& held, bool bySentence);
std::vector<LanguageRun> runs(const QString& text, const std::vector<LanguagePref>& languages,
                              const std::optional<QString>& readAs);
// `index` must be a valid index of `texts`.
std::vector<LanguageRun> runs(int index, const QStringList& texts, const std::vector<LanguagePref>& languages,
                              const std::optional<LanguagePref>& held, const std::optional<QString>& readAs);
std::vector<LanguageRun> runs(const SentencePtr& sentence, const std::vector<SentencePtr>& sentences,
                              const std::vector<LanguagePref>& languages, const std::optional<LanguagePref>& held,
                              const std::optional<QString>& readAs);
std::vector<PlannedRun> plan(const std::vector<LanguageRun>& runs, const QString& text,
                             const std::vector<LanguagePref>& languages, const QSet<QString>& romanizable,
                             const std::optional<QString>& readAs);

}  // namespace VoicePlanning
