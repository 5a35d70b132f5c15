#pragma once
// Turns one session's playback callbacks and controls into the events its
// client receives ("ok", "state", "sentence", "word", "progress", "rate",
// "error", "ended"), keeping the session phase, the client's capabilities and
// dropping repeats. It only builds events; the session sends them. Every
// offset is a UTF-16 offset into the whole session text. Main thread only.
#include <QSet>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "connect/ConnectRecords.h"
#include "connect/JSONValue.h"
#include "core/TextRange.h"

class SessionEventMapper {
public:
    using Events = std::vector<ConnectMessage>;

    // "Waiting for text…" (not localised).
    static const QString& waitingDetail();

    SessionEventMapper(QString sessionId, const QSet<QString>& capabilities);

    Events accepted(const std::optional<JSONValue>& id, const std::optional<QString>& detail,
                    std::optional<double> rate);
    Events playing();
    Events pause();
    Events resume(bool playingNow, const std::optional<QString>& engineDetail);
    Events engineDetail(const std::optional<QString>& detail);
    Events waitingForText();
    Events sentence(TextRange range, const QString& text);
    Events word(TextRange range, int sentence, int index, const QString& text, quint64 now);
    Events rate(double rate);
    // `detail`, when given, says what went wrong in the user's words (the
    // code and message stay the protocol's fixed ones).
    Events error(const QString& code, const QString& message, const std::optional<QString>& detail = std::nullopt);
    Events end(const QString& reason, const std::optional<QString>& by);
    void endSilently() { phase = SessionPhase::ended; }

    // The range without leading and trailing blanks and line breaks, within
    // the text; none when nothing is left.
    static std::optional<TextRange> trimmed(TextRange range, const QString& text);

    SessionPhase phase = SessionPhase::loading;
    int wordEvents() const { return wordEvents_; }
    int sentenceEvents() const { return sentenceEvents_; }
    bool wantsSentences() const { return wantsSentences_; }
    bool wantsProgress() const { return wantsProgress_; }
    const QString& sessionId() const { return sessionId_; }

private:
    ConnectMessage event(const char* type) const;
    ConnectMessage state(SessionPhase phase, const std::optional<QString>& detail) const;
    // The composed character sequences that cover the range, within `bounds`.
    static std::optional<TextRange> widened(TextRange range, TextRange bounds, const QString& text);

    QString sessionId_;
    bool wantsWords_;
    bool wantsSentences_;
    bool wantsProgress_;
    int wordEvents_ = 0;
    int sentenceEvents_ = 0;
    std::optional<QString> loadingDetail_;
    bool waiting_ = false;
    std::optional<TextRange> sentence_;
    std::optional<std::pair<int, int>> lastWord_;
    std::optional<quint64> lastProgressAt_;
};
