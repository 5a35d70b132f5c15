#pragma once
// The read test: reads a text aloud through the real reader, muted, and
// checks what a user would see and hear: every sentence played in order, the
// highlight moving through the words at the display rate, audio for every
// language run, and each sentence's recording heard back as its text by the
// speech model. Main thread only; waits by running the main run loop.
#include <QString>
#include <optional>
#include <vector>

#include "core/LanguagePref.h"

namespace ReadTest {

// Prints the protocol and returns the number of failed checks.
int run(const QString& text, bool fixed, const std::optional<LanguagePref>& only, bool everyWord,
        const std::optional<QString>& readAs, const std::vector<LanguagePref>& also);

// "<code>/<kokoro|apple|supertonic>/<voice>" as a reading language; none when
// it does not give exactly those three pieces.
std::optional<LanguagePref> parseSpec(const QString& spec);

}  // namespace ReadTest
