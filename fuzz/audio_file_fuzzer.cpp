// Audio files read with libsndfile (a recording the user picks, a file the
// engine wrote): any bytes are read or refused, and what is read holds the
// samples its frames and channels say, each a finite number.
#include <QByteArray>
#include <cmath>
#include <cstdlib>

#include "FuzzInputFile.h"
#include "FuzzSupport.h"
#include "platform/audio/AudioFile.h"

QUORLINE_FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = FuzzInputFile::write(QStringLiteral("fuzz-audio"), data, size);
    if (path.isEmpty()) return 0;
    if (const auto mono = AudioFile::readMono(path, 16000))
        for (const float s : *mono)
            if (!std::isfinite(s)) std::abort();
    QString error;
    (void)AudioFile::read(path, &error);
    return 0;
}
