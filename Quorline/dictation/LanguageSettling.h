#pragma once
// The decisions that settle a take's language, as pure functions: which
// language to decode in, when the whole take must be detected again at
// release, and when the switch watch overrules the detection pass. The
// dictation controller takes them as its own static members.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "recognition/LanguageSwitch.h"
#include "recognition/WhisperEngine.h"

struct LanguageSettling {
    using Guess = WhisperEngine::LanguageGuess;
    using Reading = LanguageSwitch::Reading;

    // A pass whose declared languages hold at most this heard the take elsewhere.
    static constexpr float elsewhereCeiling = 0.1f;
    // Below this the model hears the speech more in other languages than in
    // the one it guessed.
    static constexpr float likely = 0.5f;
    // A released take whose peak level stays below this is silent.
    static constexpr float silenceThreshold = 0.2f;

    static QString chooseLanguage(const std::optional<Guess>& detection, int heardSamples,
                                  const std::optional<QString>& sticky, const QStringList& declared);
    static std::optional<QString> redetectReason(const std::optional<Guess>& latest, int seenSamples, int totalSamples,
                                                 const std::vector<Reading>& readings, bool watched);
    static bool needsRedetectAtCommit(const std::optional<Guess>& latest, int seenSamples, int totalSamples,
                                      const std::vector<Reading>& readings, bool watched);
    static std::optional<Reading> staleReading(const std::optional<Guess>& latest, int seenSamples,
                                               const std::vector<Reading>& readings);
    static bool unwatched(int seenSamples, int totalSamples, const std::vector<Reading>& readings, bool watched);
    static std::optional<QString> watchOverrules(const QString& settled, const std::optional<Guess>& latest,
                                                 const std::vector<Reading>& readings);
};
