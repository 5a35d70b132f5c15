#pragma once
// Partner voices: while one language leads a reading, the other languages
// still on their default voice are read by a voice matched to the host's.
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/LanguagePref.h"

namespace VoicePartnerTable {
// Partner key (a Kokoro voice id or "st_F1" … "st_M5") → letter (or "st") → partner.
using Row = QHash<QString, QString>;
const QHash<QString, Row>& partners();
// The row keys in the table's own order.
const QStringList& rowOrder();
}  // namespace VoicePartnerTable

namespace VoicePartners {
// Plain switches: changed only by checks and the developer command line.
extern bool enabled;
extern QSet<QString> kokoroToSupertonic;

using DefaultVoice = std::function<std::optional<QString>(const QString& code)>;
using Installed = std::function<bool(const QString& code, const QString& voice)>;

std::optional<QString> key(const LanguagePref& pref);
std::optional<LanguagePref> partner(const LanguagePref& host, const LanguagePref& target);
std::vector<LanguagePref> partnered(const std::vector<LanguagePref>& languages, const std::optional<QString>& host,
                                    const DefaultVoice& defaultVoice, const Installed& installed);
QStringList voicesToFetch(const std::vector<LanguagePref>& languages, const DefaultVoice& defaultVoice);
// Main queue: the voices to fetch that the engine has not downloaded yet.
QStringList missing(const std::vector<LanguagePref>& languages, const QSet<QString>& skipping);
// Asks the engine to download the voices; `done` gets the fetched ids on the
// main queue (at once, on the calling thread, when no request can be made).
void fetch(const QStringList& ids, std::function<void(const QStringList&)> done);
// The voices the engine's answer to fetch says it fetched: its "fetched" list
// when that holds only strings; none otherwise.
QStringList fetchedIn(const QByteArray& answer);
}  // namespace VoicePartners
