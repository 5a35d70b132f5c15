// Audio files as the recogniser reads them: any rate and channel count
// becomes 16 kHz mono; empty and non-audio files give nothing.
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

#include "platform/audio/AudioFile.h"
#include "recognition/WhisperEngine.h"
#include "support/TempDir.h"

namespace {

// A stereo file: a 440 Hz tone on the first channel, silence on the second.
QString stereoTone(const TempDir& dir, double rate, AudioFile::Encoding encoding) {
    const auto frames = static_cast<size_t>(rate);  // one second
    PCMBuffer b(AudioFormat{rate, 2}, static_cast<int64_t>(frames));
    for (size_t i = 0; i < frames; ++i)
        b.channel(0)[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / rate));
    const QString path = dir.file(QString::number(rate) + ".wav");
    EXPECT_TRUE(AudioFile::writeWAV(path, b, encoding));
    return path;
}

// Zero crossings per second give the tone's frequency back.
double frequency(const std::vector<float>& s, double rate) {
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    return crossings / 2.0 / (static_cast<double>(s.size()) / rate);
}

}  // namespace

TEST(RecogniserAudio, AnyRateAndChannelCountBecomesSixteenKilohertzMono) {
    TempDir dir;
    for (const double rate : {44100.0, 22050.0, 16000.0, 48000.0}) {
        for (const auto encoding : {AudioFile::Encoding::PCM16, AudioFile::Encoding::Float32}) {
            const auto samples = WhisperEngine::pcm16k(stereoTone(dir, rate, encoding));
            ASSERT_TRUE(samples) << rate;
            EXPECT_NEAR(static_cast<double>(samples->size()), 16000, 40) << rate;
            EXPECT_NEAR(frequency(*samples, 16000), 440, 5) << rate;
            float peak = 0;
            for (const float v : *samples) peak = std::max(peak, std::fabs(v));
            EXPECT_NEAR(peak, 0.5f, 0.05f) << "the first channel, not a mix with the silent one, at " << rate;
        }
    }
}

TEST(RecogniserAudio, EmptyAndNonAudioFilesGiveNothing) {
    TempDir dir;
    ASSERT_TRUE(AudioFile::writeWAV(dir.file("empty.wav"), PCMBuffer(AudioFormat{16000, 1}, 0)));
    QFile text(dir.file("notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not audio, only text with a .wav name\n");
    text.close();
    EXPECT_FALSE(WhisperEngine::pcm16k(dir.file("empty.wav")));
    EXPECT_FALSE(WhisperEngine::pcm16k(dir.file("notes.wav")));
    EXPECT_FALSE(WhisperEngine::pcm16k(dir.file("absent.wav")));
}
