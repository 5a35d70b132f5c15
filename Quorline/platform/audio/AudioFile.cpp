/*
 * Decodes audio files to float samples and writes WAV files through libsndfile. The reader holds
 * one open file at a time, and its seek() and read() share that file's position, so a caller who
 * needs a certain place seeks first. The whole-file read() is built on the reader, and readMono()
 * on that read() followed by a sample rate conversion.
 */
#include "platform/audio/AudioFile.h"

#include <sndfile.h>

#include "platform/audio/SampleRateConverter.h"

struct AudioFileReader::Handle {
    SNDFILE* file = nullptr;
    ~Handle() {
        if (file) sf_close(file);
    }
};

AudioFileReader::AudioFileReader() : handle_(std::make_unique<Handle>()) {}
AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::open(const QString& path, QString* error) {
    // Closing first means that a failed open leaves the reader closed with length 0, not still on
    // the earlier file.
    close();
    SF_INFO info{};
    SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!f) {
        // Without a handle, sf_strerror() gives the reason of the last failed open.
        if (error) *error = QString::fromUtf8(sf_strerror(nullptr));
        return false;
    }
    if (info.samplerate <= 0 || info.channels <= 0) {
        sf_close(f);
        if (error) *error = QStringLiteral("no audio format");
        return false;
    }
    // Integer files read as floats in -1...1, without clipping surprises.
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    handle_->file = f;
    format_ = AudioFormat{static_cast<double>(info.samplerate), info.channels};
    length_ = info.frames;
    return true;
}

bool AudioFileReader::isOpen() const { return handle_->file != nullptr; }

bool AudioFileReader::seek(int64_t frame) {
    if (!handle_->file) return false;
    return sf_seek(handle_->file, frame, SEEK_SET) == frame;
}

int64_t AudioFileReader::read(float* interleaved, int64_t frames) {
    if (!handle_->file || frames <= 0) return 0;
    return sf_readf_float(handle_->file, interleaved, frames);
}

void AudioFileReader::close() {
    if (handle_->file) sf_close(handle_->file);
    handle_->file = nullptr;
    format_ = {};
    length_ = 0;
}

namespace AudioFile {

std::optional<PCMBuffer> read(const QString& path, QString* error) {
    AudioFileReader reader;
    if (!reader.open(path, error)) return std::nullopt;
    const AudioFormat fmt = reader.format();
    // One float per sample, not per frame: 1000 stereo frames need 2000.
    std::vector<float> data(static_cast<size_t>(reader.length() * fmt.channels));
    const int64_t got = reader.read(data.data(), reader.length());
    // All or nothing: a file that yields fewer frames than its header announces is refused, not
    // returned shortened.
    if (got != reader.length()) {
        if (error) *error = QStringLiteral("short read");
        return std::nullopt;
    }
    return PCMBuffer::fromInterleaved(data.data(), got, fmt);
}

bool writeWAV(const QString& path, const PCMBuffer& buffer, Encoding encoding, QString* error) {
    if (!buffer.format().isValid()) {
        if (error) *error = QStringLiteral("no audio format");
        return false;
    }
    SF_INFO info{};
    // Rounds to the nearest whole rate: 44099.6 is written as 44100.
    info.samplerate = static_cast<int>(buffer.sampleRate() + 0.5);
    info.channels = buffer.channelCount();
    info.format = SF_FORMAT_WAV | (encoding == Encoding::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!f) {
        if (error) *error = QString::fromUtf8(sf_strerror(nullptr));
        return false;
    }
    // Plain chunks only: fmt, fact and data.
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Without clipping, a sample beyond full scale would wrap round in the 16-bit conversion and
    // be heard as a loud click.
    if (encoding == Encoding::PCM16) sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const std::vector<float> data = buffer.interleaved();
    const sf_count_t written = sf_writef_float(f, data.data(), buffer.frameLength());
    const bool ok = written == buffer.frameLength();
    // The error text belongs to the handle, so it is fetched before sf_close().
    if (!ok && error) *error = QString::fromUtf8(sf_strerror(f));
    // Closing finishes the header and can fail by itself. After a failed write the first reason is
    // kept.
    if (sf_close(f) != 0 && ok) {
        if (error) *error = QStringLiteral("close failed");
        return false;
    }
    return ok;
}

std::optional<std::vector<float>> readMono(const QString& path, double sampleRate) {
    auto buffer = read(path);
    if (!buffer || buffer->isEmpty()) return std::nullopt;
    PCMBuffer first = PCMBuffer::mono(buffer->channelSamples(0), buffer->sampleRate());
    auto converted = SampleRateConverter::convert(first, AudioFormat{sampleRate, 1});
    if (!converted || converted->isEmpty()) return std::nullopt;
    return std::move(converted->channelSamples(0));
}

}  // namespace AudioFile
