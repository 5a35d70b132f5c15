#pragma once
// The speech engine's life: its installation, its start and the wait until
// it answers, and the process that runs it. Every call blocks; all but the
// setters run only on background threads. The requests themselves go
// through TTSClient.
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Constants.h"

namespace EngineProcess {

struct InstallProgress {
    double fraction = 0;            // 0 to 1
    QString label;                  // the setup script's step
    std::optional<int> etaSeconds;  // none while no estimate is possible
    bool operator==(const InstallProgress&) const = default;
};

// The engine's interpreter exists and is executable.
bool isInstalled();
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
// True when the engine answers at return (as TTSClient::isUp): found
// running, started, or installed first. Writes the engine's secret before
// anything starts; an engine of ours that does not know it is restarted, and
// when another program holds the usual port the engine starts on a free one.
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

}  // namespace EngineProcess
