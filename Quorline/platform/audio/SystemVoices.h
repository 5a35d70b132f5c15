#pragma once
// The system voices: the installed espeak-ng voices (the "mb/" voices, which
// need data that is not installed, are left out).
#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

struct SystemVoice {
    QString identifier;  // the voice file, e.g. "gmw/en-US"
    QString name;        // e.g. "English (America)"
    QString language;    // a locale code with its region, e.g. "en-US"
    QString gender;      // "Female", "Male" or empty
    int quality = 1;     // espeak-ng voices are all of the default level
    bool operator==(const SystemVoice&) const = default;
};

namespace SystemVoices {
// Every call into espeak-ng takes this lock: the library has global state.
std::mutex& engineLock();
// The installed voices, in the order the library lists them. Read once and
// kept: reading the voice files costs milliseconds and synthesis asks for
// the list on every sentence. Safe on any thread.
std::vector<SystemVoice> all();
// Reads the voice files again (voice discovery calls it) and returns the
// new list.
std::vector<SystemVoice> refresh();
// Off: every all() reads the voice files again, as before the list was
// kept. Only benchmarks turn it off, to compare.
void setListKept(bool kept);
// The installed voice whose identifier is exactly `identifier`.
std::optional<SystemVoice> withIdentifier(const QString& identifier);
using Lookup = std::function<std::optional<SystemVoice>(const QString&)>;
// The voice `lookup` gives for the identifier, but only when that voice's own
// identifier equals it (a look-up that answers with some default voice does
// not count as having the voice).
std::optional<SystemVoice> installed(const QString& identifier, const Lookup& lookup = withIdentifier);
// An espeak-ng language ("en-gb-x-rp", "cmn", "ja") as a locale code with
// its region ("en-GB", "zh-CN", "ja-JP"); a language without a known region
// stays the bare language.
QString localeCode(const QString& espeakLanguage);
}
