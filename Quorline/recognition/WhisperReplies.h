#pragma once
// What the whisper recogniser process answers, read with every count and
// time checked against what it was asked: a reply out of range (a negative
// or too large count, a time outside the audio) is refused with a reason,
// so a recogniser gone wrong fails one request instead of this process.
// Pure functions; any thread.
#include <QJsonObject>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "recognition/SpeechModelBackend.h"

namespace WhisperReplies {

constexpr int kSampleRate = 16000;
// No segment holds more tokens than one decoding window can (448) by far.
constexpr int kMostSegmentTokens = 1024;
// Times may run a little past the audio the recogniser was given, never far.
constexpr double kTimeSlackSeconds = 30;

// Each reader gives the value, or none with `why` set.
std::optional<std::vector<SpeechModelBackend::Segment>> segments(const QJsonObject& reply, bool wordTimes,
                                                                 qint64 audioSamples, QString& why);
// An ended stream's head: how many of its `fedSamples` first samples its
// first `committed` segments cover, and the draft made in a pause, if any.
std::optional<SpeechModelBackend::StreamHead> head(const QJsonObject& reply,
                                                   const std::vector<SpeechModelBackend::Segment>& segments,
                                                   qint64 fedSamples, QString& why);
// The tokenizer's count for `text`: never more than its UTF-8 bytes and a few.
std::optional<int> tokens(const QJsonObject& reply, const QString& text, QString& why);
std::optional<std::map<QString, float>> probabilities(const QJsonObject& reply, QString& why);

}  // namespace WhisperReplies
