#pragma once
// What SDL's disk audio driver plays in as the microphone: 48 kHz mono
// floats, a quarter second of silence, the speech, then a second of silence.
#include <QFile>
#include <QString>
#include <vector>

namespace diskmicrophone {

// The silence before the speech, in 16 kHz samples.
constexpr size_t kLead = 16000 / 4;
// Bytes of the file for each 16 kHz sample.
constexpr qint64 kBytesPerSample = 3 * qint64(sizeof(float));

// False when the file cannot be written whole.
inline bool write(const std::vector<float>& speech16k, const QString& path) {
    std::vector<float> all(3 * kLead, 0.0f);
    for (const float v : speech16k) all.insert(all.end(), 3, v);
    all.resize(all.size() + 48000, 0.0f);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const qint64 bytes = qint64(all.size() * sizeof(float));
    return f.write(reinterpret_cast<const char*>(all.data()), bytes) == bytes;
}

}  // namespace diskmicrophone
