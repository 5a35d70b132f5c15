// The speech engine's answer to a partner-voice download: any bytes give the
// voices fetched (all of a list of strings, or none), and that list said again
// reads back the same.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "synthesis/VoicePartners.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QStringList fetched =
        VoicePartners::fetchedIn(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    nlohmann::json list = nlohmann::json::array();
    for (const QString& id : fetched) list.push_back(id.toStdString());
    const std::string again = nlohmann::json{{"fetched", list}}.dump();
    if (VoicePartners::fetchedIn(QByteArray::fromStdString(again)) != fetched) std::abort();
    return 0;
}
