// The speech engine's reply to a synthesis as the client reads it: any bytes
// as the reply line, and after a NUL byte the words file it may name (as
// "%WORDS%"); what is accepted has an audio file and words that are objects.
#include <QFile>
#include <cstdlib>
#include <unistd.h>

#include "FuzzSupport.h"
#include "synthesis/TTSClient.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path = QString::fromLocal8Bit(qgetenv("QUORLINE_TEST_HOME")) +
                                QStringLiteral("/words-%1.json").arg(::getpid());
    std::string reply(reinterpret_cast<const char*>(data), size);
    const size_t cut = reply.find('\0');
    if (cut != std::string::npos) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reply.data() + cut + 1, static_cast<qint64>(reply.size() - cut - 1));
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
