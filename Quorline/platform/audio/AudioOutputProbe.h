#pragma once
// Whether the machine's audio output actually runs: a muted engine with one
// player node starts and the player plays (the output completes a render
// cycle). Nothing is heard and nothing stays open.
namespace AudioOutputProbe {
bool outputRuns();
}
