#pragma once
// Audio files (libsndfile): WAV of any sample format, including float WAVs
// with extensible headers, plus whatever else the library reads.
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/audio/PCMBuffer.h"

// Reads a file piece by piece, as float samples, without loading it whole.
class AudioFileReader {
public:
    AudioFileReader();
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // False with a reason in `error` when the file cannot be opened as audio.
    bool open(const QString& path, QString* error = nullptr);
    bool isOpen() const;
    AudioFormat format() const { return format_; }
    int64_t length() const { return length_; }
    bool seek(int64_t frame);
    // Reads up to `frames` interleaved frames; returns the frames read.
    int64_t read(float* interleaved, int64_t frames);
    void close();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    AudioFormat format_;
    int64_t length_ = 0;
};

namespace AudioFile {

enum class Encoding { Float32, PCM16 };

// The whole file; none when it cannot be read.
std::optional<PCMBuffer> read(const QString& path, QString* error = nullptr);
// Writes a WAV file; false with a reason in `error` on failure.
bool writeWAV(const QString& path, const PCMBuffer& buffer, Encoding encoding = Encoding::Float32,
              QString* error = nullptr);
// The first channel converted to `sampleRate`; none when the file cannot be
// read or holds no frames.
std::optional<std::vector<float>> readMono(const QString& path, double sampleRate);

}  // namespace AudioFile
