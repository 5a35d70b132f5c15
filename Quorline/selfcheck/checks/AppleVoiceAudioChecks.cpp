/*
 * Checks that AppleVoice::concatenate joins buffers without losing frames or changing their level.
 * A tone made of 16-bit samples goes in as two buffers, and the result is checked for format,
 * length and peak; a second join, of float buffers, compares exact samples.
 */
#include <cmath>

#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"
#include "synthesis/AppleVoice.h"

namespace {

// A 440 Hz tone at about half of full scale, as 16-bit samples.
std::optional<SynthesizedBuffer> int16(int64_t frames, double rate) {
    if (frames <= 0 || rate <= 0) return std::nullopt;
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440 * i / 22050));
    return SynthesizedBuffer::int16Mono(samples.data(), frames, rate);
}

}  // namespace

QL_CHECK_GROUP(appleVoiceAudio) {
    using UnitTests::check;
    // 0.2 s and 0.1 s of tone: 4410 + 2205 gives the 6615 frames expected below.
    const auto a = int16(4410, 22050), b = int16(2205, 22050);
    if (!a || !b) {
        UnitTests::setupFailure("Int16 test buffers");
    } else {
        const auto joined = AppleVoice::concatenate({*a, *b});
        // Our buffers hold 32-bit float samples only, so a joined buffer is Float32 by its type.
        check("Int16 buffers join into Float32", joined && joined->channelCount() == 1 && joined->sampleRate() == 22050,
              [&] {
                  return joined ? QString("%1 ch, %2 Hz, Float32").arg(joined->channelCount()).arg(joined->sampleRate())
                                : QStringLiteral("nil");
              });
        // A failed join counts as 0 frames and a peak of 0, so the checks below fail without
        // reading a missing buffer.
        const int64_t frames = joined ? joined->frameLength() : 0;
        check("Int16 buffers keep their length", frames == 6615, [&] { return QString::number(frames) + " frames"; });
        float peak = 0;
        if (joined)
            for (float x : joined->channelSamples(0)) peak = std::max(peak, std::fabs(x));
        // 16000 of 32768 is about 0.49. Samples converted with a wrong scale would fall outside
        // these bounds.
        check("Int16 buffers are not silence", peak > 0.4f && peak < 0.6f,
              [&] { return "peak " + Describe::number(static_cast<double>(peak)); });
        const SynthesizedBuffer three = SynthesizedBuffer::floatMono({0.25f, 0.0f, -0.5f}, 22050);
        const auto doubled = AppleVoice::concatenate({three, three});
        // Index 3 is the first sample of the second copy and index 5 its last, so a gap or an
        // overlap at the seam would show. These values are exact in binary, which makes == sound
        // here.
        check("Float32 buffers join unchanged", doubled && doubled->frameLength() == 6 &&
                                                    doubled->channel(0)[3] == 0.25f && doubled->channel(0)[5] == -0.5f);
    }
}
