#pragma once
// Whether the machine's audio output actually runs: an output device opens
// and starts playing (silence). Nothing is heard and nothing stays open.
namespace AudioOutputProbe {
bool outputRuns();
}
