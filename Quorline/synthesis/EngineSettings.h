#pragma once
// Keeps the engine's own voice, speed and pronunciations in step with the
// settings, over the engine's loopback HTTP port. Both calls return at once.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "core/Prefs.h"

namespace EngineSettings {
// Sends the settings' voice, speed and pronunciations when the engine is up;
// the outcome is only logged.
void push(const Prefs& prefs);
// Asks the engine for its voice and speed; when it holds a listed voice or a
// selectable speed that differs, `then` gets a copy with them, on the main
// queue. Otherwise `then` is never called.
void pull(const Prefs& prefs, std::function<void(const Prefs&)> then);
// The request body of push, as sent.
QByteArray body(const Prefs& prefs);

// What the engine's answer to pull says it holds: its "settings" object's
// voice (a string) and speed (a number), each when present. None when the
// answer is not an object with a settings object.
struct Reported {
    std::optional<QString> voice;
    std::optional<double> speed;
};
std::optional<Reported> reported(const QByteArray& answer);
}  // namespace EngineSettings
