/*
 * Copies a session's state into a plain value and derives the pill's symbol, labels and rate steps
 * from it. Because the snapshot holds no link to the session, two of them can be compared to see
 * whether the display needs an update.
 */
#include "connect-sessions/ConnectPillModel.h"

#include <algorithm>
#include <cmath>

#include "connect-sessions/ConnectSessionController.h"
#include "connect/ConnectConnection.h"
#include "core/Constants.h"
#include "core/L10n.h"

ConnectPillModel ConnectPillModel::of(ConnectSessionController& session) {
    ConnectPillModel m;
    m.phase = session.phase();
    m.rate = session.rate;
    m.sentence = session.currentSentence();
    m.sentenceCount = session.sentenceCount();
    const int total = session.assembler().utf16Length();
    // Position 50 of 200 gives 0.25; an empty text gives 0 and avoids the division by zero.
    m.progress = total >= 1 ? std::clamp(static_cast<double>(session.position()) / total, 0.0, 1.0) : 0.0;
    // Without an owner the name stays empty and the path and process id stay unset.
    if (const auto owner = session.owner()) {
        // A client without a name is shown by its id; a name is cut to 64 UTF-16 units.
        m.appName = owner->clientName.isEmpty() ? owner->clientId : owner->clientName.left(64);
        if (owner->identity) m.appPath = owner->identity->bundlePath;
        if (owner->peerPid()) m.clientPid = static_cast<qint32>(*owner->peerPid());
    }
    if (const auto language = session.voiceLanguage()) m.voiceID = language->voice;
    return m;
}

QString ConnectPillModel::playSymbol() const {
    const bool stopped = phase == SessionPhase::paused || phase == SessionPhase::ended;
    return stopped ? QStringLiteral("play.fill") : QStringLiteral("pause.fill");
}

QString ConnectPillModel::playLabel() const {
    const bool stopped = phase == SessionPhase::paused || phase == SessionPhase::ended;
    return stopped ? L(QStringLiteral("Play")) : L(QStringLiteral("Pause"));
}

// Rounds to hundredths before formatting: 1.2345 becomes 123.45, then 123, then 1.23.
QString ConnectPillModel::rateTitle() const { return speedTitle(std::round(rate * 100) / 100); }

const std::vector<double>& ConnectPillModel::rateSteps() {
    // Filtered on the first call and kept, in the order of kSpeeds.
    static const std::vector<double> steps = [] {
        std::vector<double> out;
        for (double s : kSpeeds())
            if (ConnectLimits::rateRange.contains(s)) out.push_back(s);
        return out;
    }();
    return steps;
}

// Flattens the sections in menu order; a voice listed in two sections appears twice.
std::vector<QString> ConnectVoiceChoices::ids() const {
    std::vector<QString> out;
    for (const Section& s : sections)
        for (const VoiceOption& v : s.voices) out.push_back(v.id);
    return out;
}
