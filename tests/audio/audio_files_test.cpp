// Audio files, buffers, conversion, the exception catcher and the output probe.
#include <gtest/gtest.h>

#include <QFile>
#include <SDL.h>

#include "audio/AudioFixtures.h"
#include "platform/audio/AudioException.h"
#include "platform/audio/AudioOutputProbe.h"
#include "platform/audio/SampleRateConverter.h"
#include "support/TempDir.h"

namespace {

// WAV fields are little-endian, so the low byte goes first: 0xFFFE is written as FE FF. Shifting
// and masking keeps this true on any host.
void put16(QByteArray& b, int v) { b.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); }
void put32(QByteArray& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff));
}

// A float WAV as some writers make it: an extensible fmt chunk (40 bytes)
// and a fact chunk, so the samples start at byte 80, not 44.
QByteArray extensibleFloatWAV(const std::vector<float>& samples, int rate) {
    // The fields follow the order of the format chunk: tag, channels, rate, bytes per second,
    // bytes per frame, bits, extension size, valid bits, channel mask and subtype. They add up to
    // 2+2+4+4+2+2+2+2+4+16 = 40 bytes.
    QByteArray fmt;
    put16(fmt, 0xFFFE);  // WAVE_FORMAT_EXTENSIBLE
    put16(fmt, 1);
    put32(fmt, static_cast<uint32_t>(rate));
    put32(fmt, static_cast<uint32_t>(rate * 4));
    put16(fmt, 4);
    put16(fmt, 32);
    put16(fmt, 22);
    put16(fmt, 32);
    put32(fmt, 4);  // front centre
    // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
    const unsigned char guid[16] = {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    fmt.append(reinterpret_cast<const char*>(guid), 16);
    QByteArray body("WAVE");
    body.append("fmt ");
    put32(body, static_cast<uint32_t>(fmt.size()));
    body.append(fmt);
    body.append("fact");
    put32(body, 4);
    put32(body, static_cast<uint32_t>(samples.size()));
    body.append("data");
    put32(body, static_cast<uint32_t>(samples.size() * 4));
    // The 8 bytes are "RIFF" and its size field, which are put in front later. The body so far has
    // 4 for "WAVE", 48 for fmt, 12 for fact and 8 for the data header, 72 in all, hence 80. This
    // must be taken before the samples are appended.
    const int header = 8 + body.size();
    body.append(reinterpret_cast<const char*>(samples.data()), static_cast<int>(samples.size() * 4));
    QByteArray file("RIFF");
    // The RIFF size counts what follows the size field, so it is the body alone without these
    // first 8 bytes.
    put32(file, static_cast<uint32_t>(body.size()));
    file.append(body);
    EXPECT_EQ(header, 80);
    return file;
}

}  // namespace

TEST(AudioFile, WritesAndReadsBackEachEncoding) {
    TempDir dir;
    // The channels carry different signals, so swapped or merged channels would show up in the
    // comparison.
    PCMBuffer stereo(AudioFormat{22050, 2}, 1000);
    for (int f = 0; f < 1000; ++f) {
        stereo.channel(0)[f] = std::sin(f * 0.01f) * 0.8f;
        stereo.channel(1)[f] = -0.25f;
    }
    struct Case {
        AudioFile::Encoding encoding;
        float tolerance;
    };
    // Floats must come back exactly. For 16-bit samples one step is 1/32768, so the tolerance
    // allows two steps for scaling and rounding.
    for (Case c : {Case{AudioFile::Encoding::Float32, 0.0f}, Case{AudioFile::Encoding::PCM16, 1.0f / 16384}}) {
        const QString path = dir.file(c.encoding == AudioFile::Encoding::Float32 ? "f.wav" : "i.wav");
        ASSERT_TRUE(AudioFile::writeWAV(path, stereo, c.encoding));
        auto back = AudioFile::read(path);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->format(), stereo.format());
        ASSERT_EQ(back->frameLength(), 1000);
        for (int ch = 0; ch < 2; ++ch)
            for (int f = 0; f < 1000; ++f) ASSERT_NEAR(back->channel(ch)[f], stereo.channel(ch)[f], c.tolerance);
    }
}

TEST(AudioFile, ReadsFloatWAVWithAnEightyByteHeader) {
    TempDir dir;
    // The values include both full-scale ends and are exact in binary, so the samples can be
    // compared for equality. A reader that assumed a 44-byte header would return header bytes as
    // samples.
    const std::vector<float> samples = {0.5f, -0.5f, 0.25f, 1.0f, -1.0f, 0.0f, 0.125f};
    QFile f(dir.file("x.wav"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(extensibleFloatWAV(samples, 24000));
    f.close();
    auto b = AudioFile::read(dir.file("x.wav"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->format(), (AudioFormat{24000, 1}));
    EXPECT_EQ(b->channelSamples(0), samples);
}

TEST(AudioFile, BadFilesGiveNothing) {
    TempDir dir;
    QString why;
    EXPECT_FALSE(AudioFile::read(dir.file("none.wav"), &why));
    EXPECT_FALSE(why.isEmpty());
    QFile junk(dir.file("junk.wav"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The length is given because the literal contains zero bytes, at which a plain C string would
    // end. The file stops right after the fmt chunk announces 16 bytes, before any of them.
    junk.write("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20);
    junk.close();
    EXPECT_FALSE(AudioFile::read(dir.file("junk.wav")));
    EXPECT_FALSE(AudioFile::readMono(dir.file("junk.wav"), 16000));
    // A buffer with a format but no frames can be written, yet readMono refuses the file since it
    // yields no samples. A buffer without a format, in the last check, cannot be written at all.
    ASSERT_TRUE(AudioFile::writeWAV(dir.file("empty.wav"), PCMBuffer(AudioFormat{16000, 1})));
    EXPECT_FALSE(AudioFile::readMono(dir.file("empty.wav"), 16000));
    EXPECT_FALSE(AudioFile::writeWAV(dir.file("no/such/folder/x.wav"), PCMBuffer::mono({0.1f}, 16000)));
    EXPECT_FALSE(AudioFile::writeWAV(dir.file("noformat.wav"), PCMBuffer()));
}

TEST(AudioFile, ReadMonoTakesTheFirstChannelAtTheAskedRate) {
    TempDir dir;
    PCMBuffer b(AudioFormat{48000, 2}, 48000);
    const auto left = fixtures::tone(500, 48000, 1.0);
    std::copy(left.begin(), left.end(), b.channel(0));
    // A loud constant in the second channel exposes mixing: averaging the two would shift the tone
    // by 0.45 and fail the comparison below.
    std::fill_n(b.channel(1), 48000, 0.9f);
    ASSERT_TRUE(AudioFile::writeWAV(dir.file("s.wav"), b));
    auto mono = AudioFile::readMono(dir.file("s.wav"), 16000);
    ASSERT_TRUE(mono);
    EXPECT_NEAR(static_cast<double>(mono->size()), 16000, 2);
    EXPECT_NEAR(fixtures::dominantFrequency(*mono, 16000, 1000, 8000), 500, 2);
    const auto want = fixtures::tone(500, 16000, 1.0);
    // The first and last 200 samples are left out, because the converter's filter sees the signal
    // cut off there. In between, the match also rules out a delay, which the frequency check alone
    // would miss.
    for (size_t i = 200; i < 15800; ++i) ASSERT_NEAR((*mono)[i], want[i], 0.01) << i;
}

TEST(SampleRateConverter, StreamingInPiecesMatchesOneGo) {
    const auto in = fixtures::tone(1000, 44100, 0.5);
    SampleRateConverter whole(44100, 16000, 1), pieces(44100, 16000, 1);
    const auto a = whole.process(in.data(), static_cast<long>(in.size()), true);
    std::vector<float> b;
    for (size_t at = 0; at < in.size(); at += 2048) {
        const long n = static_cast<long>(std::min<size_t>(2048, in.size() - at));
        // The last argument marks the end of the input and is true for the final piece alone. The
        // 22050 samples make ten pieces of 2048 and one of 1570; the converter must carry its
        // filter state across them.
        auto part = pieces.process(in.data() + at, n, at + 2048 >= in.size());
        b.insert(b.end(), part.begin(), part.end());
    }
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-5) << i;
    // 22050 × 16000 / 44100 is 8000 samples, give or take two for the edges.
    EXPECT_NEAR(static_cast<double>(a.size()), in.size() * 16000.0 / 44100, 2);
}

TEST(PCMBuffer, ConvertsChannelsAndKeepsItsOwnFormat) {
    PCMBuffer mono = PCMBuffer::mono({0.1f, 0.2f, 0.3f}, 8000);
    // With the rate unchanged the samples must pass through exactly: mono is copied to both
    // channels, and going back to one channel restores the original values.
    auto stereo = SampleRateConverter::convert(mono, AudioFormat{8000, 2});
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->channelSamples(1), mono.channelSamples(0));
    auto back = SampleRateConverter::convert(*stereo, AudioFormat{8000, 1});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->channelSamples(0), mono.channelSamples(0));
    EXPECT_FALSE(SampleRateConverter::convert(mono, AudioFormat{0, 1}));
    EXPECT_FALSE(mono.append(*stereo));
    // The slice asks for 10 frames from frame 1, but two remain, so it is cut to those. The
    // refused append before it must have left mono untouched, or the five values below would not
    // match.
    EXPECT_TRUE(mono.append(mono.slice(1, 10)));
    EXPECT_EQ(mono.channelSamples(0), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.2f, 0.3f}));
    EXPECT_DOUBLE_EQ(mono.duration(), 5.0 / 8000);
    EXPECT_EQ(stereo->interleaved(), (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f}));
}

TEST(QLCatchException, TurnsAudioFailuresIntoText) {
    // No text means that nothing was thrown. An empty reason gets a placeholder, and even a thrown
    // int, which has no message, must give some text.
    EXPECT_FALSE(QLCatchException([] {}));
    EXPECT_EQ(QLCatchException([] { throw AudioException("AudioOutputNoIO", ""); }),
              QString("AudioOutputNoIO: (no reason)"));
    EXPECT_EQ(QLCatchException([] { throw AudioException("Name", "why"); }), QString("Name: why"));
    EXPECT_EQ(QLCatchException([] { throw std::runtime_error("odd"); }), QString("std::exception: odd"));
    EXPECT_TRUE(QLCatchException([] { throw 42; }));
}

TEST(AudioOutputProbe, RunsOnAnOutputThatRendersAndLeavesNothingOpen) {
    // The setting applies to the whole process and outlasts this test, so a test that opens audio
    // has to choose its own driver.
    qputenv("SDL_AUDIODRIVER", "dummy");
    EXPECT_TRUE(AudioOutputProbe::outputRuns());
    // The probe must shut down the audio subsystem it started, on success and, as checked again
    // below, after a failed start.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    EXPECT_FALSE(AudioOutputProbe::outputRuns());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}
