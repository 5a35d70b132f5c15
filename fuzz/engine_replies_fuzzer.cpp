// The speech engine's reply to a synthesis as the client reads it: any bytes
// as the reply line, and after a NUL byte the words file it may name (as
// "%WORDS%"); what is accepted has an audio file and words that are objects.
#include <cstdlib>
#include <unistd.h>

#include "FuzzInputFile.h"
#include "FuzzSupport.h"
#include "synthesis/TTSClient.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string reply(reinterpret_cast<const char*>(data), size);
    const size_t cut = reply.find('\0');
    QString path = QStringLiteral("/nonexistent/words.json");
    if (cut != std::string::npos) {
        path = FuzzInputFile::write(QStringLiteral("words.json"), QByteArray::fromStdString(reply.substr(cut + 1)));
        if (path.isEmpty()) return 0;
        reply.resize(cut);
    }
    for (size_t at = reply.find("%WORDS%"); at != std::string::npos; at = reply.find("%WORDS%", at))
        reply.replace(at, 7, path.toStdString());
    const auto read = TTSClient::readReply(reply);
    if (!read) return 0;
    if (read->audioFile.isEmpty()) std::abort();
    for (const auto& w : read->words)
        if (!w.is_object()) std::abort();
    return 0;
}
