#pragma once
// The client of the speech engine: synthesis over its socket and the
// questions whether it answers. Every call but `lastKnownUp` blocks; all but
// `isUp` run only on background threads. The engine's installation, start
// and process are EngineProcess's.
// Written in TTSClient.cpp (socket, synthesis), TTSClientReply.cpp (the
// reply) and TTSClientFiles.cpp (the engine's files).
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/Constants.h"

namespace TTSClient {

struct Synthesis {
    QString audioFile;
    std::vector<nlohmann::json> words;  // the words file's objects, unchecked
    // Who read it, as the engine's language list names them ("Kokoro",
    // "festival slt (why the model did not)"); empty from an engine that does not say.
    QString spokenBy;
};

// How long synthesize waits for the reply to a text of that many UTF-16
// units: a start, and about what speaking it slowly would take, so that a
// long request is not given up while the engine still makes it and a short
// one does not hold a reading up for minutes.
inline constexpr double kReceiveBaseSeconds = 60;
inline constexpr double kReceiveSecondsPerCharacter = 0.2;
double receiveTimeoutSeconds(qsizetype characters);
// A reply's "spoken_by" is shown where the voice is named: longer is cut.
inline constexpr qsizetype kLongestSpokenBy = 300;
// One text for the engine's voice, with what the reading that asks for it
// knows: one value from the reader to the engine.
struct Request {
    QString text;
    QString voice;
    // The language a voice of another language reads the text as, romanised.
    std::optional<QString> romanize;
    // Seconds until the reading plays it, sent so that the engine makes
    // read-ahead on fewer cores; none for what a listener waits for.
    std::optional<double> aheadOfPlayback;
    // True once the reading that asked has been stopped, skipped or replaced:
    // the request is then given up, its connection closed, which the engine
    // takes as the end of its work on it. Empty waits for the reply.
    std::function<bool()> givenUp;
};
// One text per connection; nothing on any failure (no message, no log line).
std::optional<Synthesis> synthesize(const Request& request);
// What a listener waits for: no reading to pace it or give it up.
inline std::optional<Synthesis> synthesize(const QString& text, const QString& voice,
                                           const std::optional<QString>& romanize = std::nullopt) {
    return synthesize(Request{text, voice, romanize, std::nullopt, {}});
}
// The engine's reply line as synthesize reads it, with the words file it
// names (a regular file of at most kLargestWordsFile bytes); none unless it
// is an "ok" with an audio file.
inline constexpr qint64 kLargestWordsFile = 16 << 20;
std::optional<Synthesis> readReply(const std::string& reply);
// synthesize tries a refused socket 20 times, 50 ms apart (an engine about to
// listen); checks take the pauses over (called on the synthesizing thread),
// and an empty function gives the sleep back.
using RetryPause = std::function<void(std::chrono::milliseconds)>;
void setRetryPauseForTests(RetryPause pause);
// The socket answers as this user and the HTTP port proves it knows the
// engine's secret (one short exchange, at most 2 s): another program on the
// port is never taken for the engine.
bool isUp();
// The socket takes connections, whoever listens and whether or not it answers.
bool socketTakesConnections();
// As isUp, without noting the answer for lastKnownUp.
bool engineAnswers();
// What isUp last found, at once (false before any answer), while a new
// question runs off the calling thread: for the main thread, which must not wait.
bool lastKnownUp();
// Removes a file the engine named in a reply, but only when it lies inside
// the support folder or the temporary folder: a reply names any path, and
// files elsewhere are read, never deleted. True when the file was removed.
bool removeEngineFile(const QString& path);

// The application is quitting: the engine keeps running for the next launch
// but ends its voices' helpers, and the memory their models hold (one short
// exchange when an engine of ours runs; nothing otherwise).
void unloadVoices();
// A launch that finds the engine already running: it loads the voice in its
// settings, as it does when it starts, so the first reading finds it ready
// (one short exchange; blocks, never on the main thread).
void warmVoice();

// ".voice-ready" or ".engine-ready" exists in the support folder.
bool isVoiceReady();

}  // namespace TTSClient
