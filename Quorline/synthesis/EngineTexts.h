#pragma once
// The interface texts that the engine client and the supervisor show. Every
// text is looked up by its English key, so the supervisor can recognise the
// texts in any interface language by comparing with these.
#include <QString>

namespace EngineTexts {
// L() of an English key.
QString text(const char* key);
QString firstRun();                            // "First run — installing the engine, a few minutes…"
QString warming();                             // "Warming up the voice…"
QString setupFailed();                         // "Engine setup failed — see Console for details"
QString didNotStartIn(const QString& folder);  // "Voice engine did not start — see %@/tts.log"
QString didNotStart();                         // "Voice engine did not start"
// "Voice engine did not start (%@) — see %@/tts.log", the cause in the engine's own words.
QString didNotStartBecause(const QString& cause, const QString& folder);
bool saysDidNotStartBecause(const QString& text, const QString& folder);
}  // namespace EngineTexts
