// The context-prompting log read back line by line, as the developer's
// report reads a file anything may have edited: a line decodes or is
// skipped, what decodes encodes and decodes to the same line, and the
// report is made from any of them.
#include <QByteArray>
#include <cstdlib>

#include "FuzzInputFile.h"
#include "FuzzSupport.h"
#include "dictation/ContextLog.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& line : bytes.split('\n')) {
        const auto entry = ContextLog::decode(line);
        if (!entry) continue;
        const QByteArray again = ContextLog::encode(*entry);
        const auto back = ContextLog::decode(again);
        if (!back || ContextLog::encode(*back) != again) std::abort();
    }
    const QString path = FuzzInputFile::write(QStringLiteral("context-log.jsonl"), bytes);
    if (path.isEmpty()) return 0;
    const auto entries = ContextLog::read(path);
    (void)ContextLog::report(entries, std::nullopt);
    return 0;
}
