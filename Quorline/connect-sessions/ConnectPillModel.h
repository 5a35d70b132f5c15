#pragma once
// What the floating controls pill shows for one Connect read session, and
// the content of its voice menu. Plain values; main thread only.
#include <QString>
#include <optional>
#include <vector>

#include "connect/ConnectRecords.h"
#include "synthesis/VoiceRecords.h"

class ConnectSessionController;

struct ConnectPillModel {
    SessionPhase phase = SessionPhase::loading;
    double rate = 1.0;
    int sentence = 0;
    int sentenceCount = 0;
    double progress = 0;
    QString appName;
    std::optional<QString> appPath;
    std::optional<qint32> clientPid;
    std::optional<QString> voiceID;

    bool operator==(const ConnectPillModel&) const = default;

    static ConnectPillModel of(ConnectSessionController& session);

    bool showsSpinner() const { return phase == SessionPhase::loading; }
    QString playSymbol() const;
    QString playLabel() const;
    bool playEnabled() const { return phase != SessionPhase::ended; }
    bool canStop() const { return playEnabled(); }
    // On at the first sentence too: going back restarts it.
    bool canPrevious() const { return playEnabled() && sentenceCount > 0; }
    bool canNext() const { return playEnabled() && sentence + 1 < sentenceCount; }
    bool canChangeVoice() const { return playEnabled() && voiceID.has_value(); }
    QString rateTitle() const;
    // The application's speed steps inside the Connect rate range, in order.
    static const std::vector<double>& rateSteps();
};

struct ConnectVoiceChoices {
    struct Section {
        std::optional<QString> heading;
        std::vector<VoiceOption> voices;
        bool operator==(const Section&) const = default;
    };
    std::vector<Section> sections;
    QString current;
    // The language the menu changes; only when the session reads several.
    std::optional<QString> language;

    bool operator==(const ConnectVoiceChoices&) const = default;
    std::vector<QString> ids() const;
};
