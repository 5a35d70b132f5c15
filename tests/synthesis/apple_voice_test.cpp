/*
 * Checks system-voice rendering in two ways: whole sentences go through AppleVoice::speak, and
 * buffers are fed by hand so that the end signal comes exactly when a test wants it. Either way
 * the outcome reaches one completion, as audio with timed words or as an AppleVoiceError. An empty
 * buffer marks the end of a run, and audio fed after that only raises a frame count.
 */
#include <future>
#include <gtest/gtest.h>

#include "platform/audio/SystemSynthesizer.h"
#include "synthesis/AppleVoice.h"

namespace {
// At 22050 frames a second, 11025 frames last 0.5 s.
SynthesizedBuffer silence(int64_t frames) { return SynthesizedBuffer::floatMono(std::vector<float>(frames, 0.0f), 22050); }
}  // namespace

TEST(AppleVoice, RendersWithTheSystemVoiceInEveryEndMode) {
    using Test = AppleVoice::EndSignalTest;
    for (Test mode : {Test::off, Test::ignoreEndBuffer, Test::deliverLate, Test::deliverLateSlow}) {
        const SpokenAudioWait result;
        AppleVoice::speak("Read this aloud, please.", "gmw/en-US", 1.0, mode, result.completion());
        const auto audio = result.wait(30);
        ASSERT_TRUE(audio) << static_cast<int>(mode);
        EXPECT_GT(audio->duration(), 0.5);
        EXPECT_EQ(audio->buffer.sampleRate(), 22050);
        // Ranges count characters of the spoken text and leave punctuation out: "please" starts at
        // 17, after "Read this aloud, ", and its 6 characters stop before the full stop.
        ASSERT_EQ(audio->words.size(), 4u) << static_cast<int>(mode);
        EXPECT_EQ(audio->words[0].range, (TextRange{0, 4}));
        EXPECT_EQ(audio->words[3].range, (TextRange{17, 6}));
        EXPECT_EQ(audio->words[0].start, 0);
        for (size_t i = 1; i < audio->words.size(); ++i) EXPECT_GT(audio->words[i].start, audio->words[i - 1].start);
        EXPECT_LT(audio->words.back().start, audio->duration());
    }
}

TEST(AppleVoice, AnUnknownVoiceFailsAtOnce) {
    std::optional<AppleVoice::Result> got;
    AppleVoice::speak("Hello", "no-such-voice", 1.0, std::nullopt, [&](AppleVoice::Result r) { got = std::move(r); });
    ASSERT_TRUE(got);  // called inside speak
    const auto* error = std::get_if<AppleVoiceError>(&*got);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, AppleVoiceError::Kind::unknownVoice);
    EXPECT_EQ(error->errorDescription(), "The voice no-such-voice is not installed.");
    EXPECT_EQ(AppleVoiceError{}.errorDescription(), "The voice produced no audio.");
}

TEST(AppleVoice, TheEndBufferEndsTheRunAndLateBuffersAreCounted) {
    // The end signal before any audio: nothing was produced, and that is said at once.
    std::promise<AppleVoice::Result> early;
    auto silent = AppleVoice::byHand([&](AppleVoice::Result r) { early.set_value(std::move(r)); });
    silent->feed(SynthesizedBuffer::floatMono({}, 22050));
    auto failed = early.get_future();
    // Checked before get(), which would otherwise block the test for good if the completion never
    // came.
    ASSERT_EQ(failed.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    const auto result = failed.get();
    ASSERT_TRUE(std::holds_alternative<AppleVoiceError>(result));
    EXPECT_EQ(std::get<AppleVoiceError>(result).kind, AppleVoiceError::Kind::producedNothing);

    const SpokenAudioWait done;
    auto voice = AppleVoice::byHand(done.completion());
    // The count is read through the class, not through one voice, so the test compares it with
    // this starting value instead of expecting exactly 300.
    const int64_t before = AppleVoice::framesAfterCompletion();
    voice->feed(silence(11025));
    voice->feed(SynthesizedBuffer::floatMono({}, 22050));
    const auto audio = done.wait(5);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->buffer.frameLength(), 11025);
    EXPECT_DOUBLE_EQ(audio->duration(), 0.5);
    // After completion, audio is dropped and counted; a second finish does nothing.
    voice->feed(silence(300));
    voice->finishSynthesis();
    EXPECT_EQ(AppleVoice::framesAfterCompletion(), before + 300);
}

TEST(AppleVoice, RatesAndJoins) {
    EXPECT_EQ(AppleVoice::rate(1.0), SystemSynthesizer::kDefaultRate);
    // Rates far outside the range are held at its two ends.
    EXPECT_EQ(AppleVoice::rate(40.0), SystemSynthesizer::kMaximumRate);
    EXPECT_EQ(AppleVoice::rate(-40.0), SystemSynthesizer::kMinimumRate);
    EXPECT_FALSE(AppleVoice::concatenate({}));
    // A buffer at another rate is converted to the first one's.
    const auto joined = AppleVoice::concatenate({silence(22050), SynthesizedBuffer::floatMono(std::vector<float>(44100, 0.1f), 44100)});
    // One second at each rate: the second buffer's 44100 frames become about 22050, which with the
    // first 22050 makes about 44100. The margin of 50 allows for the conversion's rounding at the
    // edges.
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->sampleRate(), 22050);
    EXPECT_NEAR(joined->frameLength(), 44100, 50);
}
