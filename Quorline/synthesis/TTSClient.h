#pragma once
// The client of the speech engine: synthesis over its socket, installation,
// start and readiness probes. Every call but `lastKnownUp` blocks; all but `isUp` run only on
// background threads.
// Written in TTSClient.cpp (socket, synthesis, start and installation),
// TTSClientReply.cpp (the reply) and TTSClientFiles.cpp (the engine's files).
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/Constants.h"

namespace TTSClient {

struct InstallProgress {
    double fraction = 0;            // 0 to 1
    QString label;                  // the setup script's step
    std::optional<int> etaSeconds;  // none while no estimate is possible
    bool operator==(const InstallProgress&) const = default;
};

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

// The engine's interpreter exists and is executable.
bool isInstalled();
// ".voice-ready" or ".engine-ready" exists in the support folder.
bool isVoiceReady();
// The id in the file when that process exists (also when it belongs to
// someone else).
std::optional<int32_t> livePid(const QString& path);
// As livePid, but only a process of this user whose command line runs the
// server script counts: a stale pid file may name an unrelated process.
std::optional<int32_t> enginePid(const QString& path);
// What the engine with that pid last wrote to its log `log` ("cannot listen
// on …"), without the time and pid; none when it wrote nothing there or the
// log is not a regular file.
std::optional<QString> lastEngineLine(const QString& log, int32_t pid);

// Runs the setup script, reporting progress through onInstallProgress; true
// when it exited 0 and the interpreter is executable afterwards.
bool install();
// True when the engine answers at return (as isUp): found running, started,
// or installed first. Writes the engine's secret before anything starts; an
// engine of ours that does not know it is restarted, and when another
// program holds the usual port the engine starts on a free one.
bool ensureRunning();
// How often ensureRunning looks for the socket of an engine it waits for
// (5 ms; benchmarks set the former 200 ms to compare).
void setStartPollInterval(std::chrono::microseconds interval);

// Hooks, always called on the main queue (set by the supervisor).
using StatusHook = std::function<void(const std::optional<QString>&)>;
using ProgressHook = std::function<void(const std::optional<InstallProgress>&)>;
void setOnStatus(StatusHook hook);
void setOnInstallProgress(ProgressHook hook);

// Refuses setup in a test home unless a test turns this on (default off).
void setSetupAllowedInTestHome(bool allowed);

// The environments of the two child processes: the given one with the
// engine's variables added or replaced; port 0 lets the engine listen on a
// free port of the system's choice.
std::vector<std::string> engineEnvironment(const std::vector<std::string>& base, int port = kEnginePort());
std::vector<std::string> setupEnvironment(const std::vector<std::string>& base);

}  // namespace TTSClient
