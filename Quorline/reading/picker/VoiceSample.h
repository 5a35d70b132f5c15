#pragma once
// A voice introduces itself in its language: a short sentence with its own
// name, synthesised with that voice and played at normal speed. One sample
// at a time in the whole process: starting one stops the one before.
// Main thread only, except where said.
#include <QString>
#include <functional>
#include <optional>

#include "synthesis/VoiceRecords.h"

namespace VoiceSample {

// The sample sentence for a language code, a voice name and its gender.
QString text(const QString& code, const QString& name, const QString& gender = QString());

// Stops the current sample, then synthesises and plays this one. `done` is
// called exactly once on the main thread: true once the sample plays, false
// when it cannot be made or opened, or when it was stopped or superseded
// before it could play (it then plays nothing). After a true `done`, `ended`
// is called once on a later turn of the main queue, when the sample stops
// playing: at its end, or stopped or superseded.
void play(const VoiceOption& voice, const QString& code, std::function<void(bool)> done,
          std::function<void()> ended = {});
// Stops the current sample at once, or the one still being made.
void stop();
bool isPlaying();

// What renders a sample into a WAV file: blocks, runs on a background queue.
// The default prepares the engine for engine voices and renders with the run
// synthesiser. Checks and tests replace it.
using Render = std::function<std::optional<QString>(const QString& text, const LanguagePref& pref)>;
Render& render();

}  // namespace VoiceSample
