// How long synthesize waits for a reply, and the engine's reply line as it
// reads it, with the words file it names.
#include <algorithm>

#include "platform/files/BoundedRead.h"
#include "synthesis/TTSClient.h"

namespace TTSClient {

double receiveTimeoutSeconds(qsizetype characters) {
    return kReceiveBaseSeconds + kReceiveSecondsPerCharacter * static_cast<double>(std::max<qsizetype>(0, characters));
}

std::optional<Synthesis> readReply(const std::string& reply) {
    const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    const auto st = parsed.find("status");
    const auto audio = parsed.find("audio_file");
    if (st == parsed.end() || !st->is_string() || st->get<std::string>() != "ok") return std::nullopt;
    if (audio == parsed.end() || !audio->is_string() || audio->get<std::string>().empty()) return std::nullopt;

    Synthesis result{QString::fromStdString(audio->get<std::string>()), {}, {}};
    if (const auto who = parsed.find("spoken_by"); who != parsed.end() && who->is_string())
        result.spokenBy = QString::fromStdString(who->get<std::string>()).left(kLongestSpokenBy);
    const auto wordsFile = parsed.find("words_file");
    if (wordsFile != parsed.end() && wordsFile->is_string() && !wordsFile->get<std::string>().empty()) {
        // A reply may name any path: only a regular file of a bounded size
        // is read (never a device or a FIFO that would hold the reading).
        if (const auto bytes =
                BoundedRead::regularFile(QString::fromStdString(wordsFile->get<std::string>()), kLargestWordsFile)) {
            const nlohmann::json words = nlohmann::json::parse(bytes->toStdString(), nullptr, false);
            if (words.is_array() &&
                std::all_of(words.begin(), words.end(), [](const auto& w) { return w.is_object(); }))
                result.words.assign(words.begin(), words.end());
        }
    }
    return result;
}

}  // namespace TTSClient
