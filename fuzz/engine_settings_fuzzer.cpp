// The speech engine's answer to a settings pull, from its loopback port: any
// bytes give its voice and speed or nothing, and what is read reads back the
// same when the engine says it again.
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "synthesis/EngineSettings.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto read = EngineSettings::reported(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!read) return 0;
    nlohmann::json settings = nlohmann::json::object();
    if (read->voice) settings["voice"] = read->voice->toStdString();
    if (read->speed && std::isfinite(*read->speed)) settings["speed"] = *read->speed;
    const std::string again = nlohmann::json{{"settings", settings}}.dump();
    const auto back = EngineSettings::reported(QByteArray::fromStdString(again));
    if (!back || back->voice != read->voice) std::abort();
    if (read->speed && std::isfinite(*read->speed) && back->speed != read->speed) std::abort();
    return 0;
}
