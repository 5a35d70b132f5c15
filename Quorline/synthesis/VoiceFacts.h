#pragma once
// Hands the settings store the voice facts it asks about (Kokoro voice
// languages, the cached engine list, the installed system voices).
namespace VoiceFacts {
// Call once at launch, before the settings are first loaded.
void install();
}
