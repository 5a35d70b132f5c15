// Between takes: the live stream has a decoder of its own, so a take's live
// words never depend on the take before it still being decoded; a take of
// steady noise gives the stream nothing to decode, so the next take never
// waits behind it; and an idle unload or a system sleep that arrives during
// a long decode never holds the engine's life lock (which the main thread
// takes) until the decode ends.
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <thread>

#include "RecognitionFixtures.h"
#include "platform/desktop/SystemSleep.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/RunLoop.h"
#include "recognition/LiveRecognizer.h"
#include "recognition/PocketsphinxBackend.h"

using namespace recognitiontest;

TEST(DecoderSharing, ATakeDecodedDuringTheNextTakesStreamLeavesThatStreamRunning) {
    const auto first = WhisperEngine::pcm16k(librivox("0880"));   // "he was not an ill disposed young man"
    const auto second = WhisperEngine::pcm16k(librivox("0920"));  // "had he married a more amiable woman ..."
    ASSERT_TRUE(first && second) << "pocketsphinx-testdata is missing: run scripts/setup";
    // The application's engine: a decoder for the takes, another for the live stream.
    WhisperEngine engine(NotificationCenter::shared(), std::make_unique<PocketsphinxBackend>(),
                         std::make_unique<PocketsphinxBackend>());
    engine.beginStream("en");
    const size_t half = second->size() / 2;
    ASSERT_TRUE(engine.feedStream(std::vector<float>(second->begin(), second->begin() + long(half))));
    // The earlier take is decoded while the new one is streaming.
    const QString earlier = engine.transcribe(*first, "en");
    EXPECT_TRUE(earlier.contains("young man")) << earlier.toStdString();
    EXPECT_TRUE(engine.feedStream(std::vector<float>(second->begin() + long(half), second->end())))
        << "the decode of the earlier take ended the live stream";
    const auto streamed = engine.endStream();
    ASSERT_TRUE(streamed);
    EXPECT_TRUE(streamed->text.contains("married")) << streamed->text.toStdString();
}

TEST(DecoderSharing, TheLiveStreamDoesNotWaitForAnotherTakesDecode) {
    NotificationCenter center;
    auto backend = std::make_unique<ScriptedSpeechBackend>();
    auto* model = backend.get();
    {
        std::lock_guard<std::mutex> g(model->lock);
        model->script.decodeSeconds = 2;
    }
    WhisperEngine engine(center, std::move(backend), std::make_unique<ScriptedSpeechBackend>());
    std::atomic<bool> decoding{true};
    std::thread take([&] {
        engine.transcribe(std::vector<float>(16000, 0.1f), "en");
        decoding = false;
    });
    ASSERT_TRUE(RunLoop::spinUntil(
        [&] {
            std::lock_guard<std::mutex> g(model->lock);
            return !model->script.asked.empty();
        },
        5.0, 0.01));
    engine.beginStream("en");
    EXPECT_TRUE(engine.feedStream(std::vector<float>(1600, 0.1f)));
    EXPECT_TRUE(engine.endStream().has_value());
    EXPECT_TRUE(decoding) << "the live stream waited for the other take's decode";
    take.join();
}

TEST(DecoderSharing, SteadyNoiseReachesTheStreamOnlyOnceSpeechComesAndThenAllOfIt) {
    const auto speech = WhisperEngine::pcm16k(librivox("0880"));
    ASSERT_TRUE(speech) << "pocketsphinx-testdata is missing: run scripts/setup";
    std::mt19937 random(99);
    std::normal_distribution<float> hiss(0.0f, 0.2f);
    const auto noise = [&](double seconds) {
        std::vector<float> out(size_t(seconds * 16000));
        for (float& v : out) v = std::clamp(hiss(random), -1.0f, 1.0f);
        return out;
    };
    const auto joined = [](std::vector<float> a, const std::vector<float>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        std::vector<float> take;
        size_t atMost;  // samples the stream may have been given
        size_t atLeast;
    };
    const std::vector<float> hissing = noise(6), hissThenSpeech = joined(noise(4), *speech);
    // A second of sound is heard before the take is judged.
    const std::vector<Case> cases{{"noise", hissing, 16000 * 3 / 2, 0},
                                  {"noise, then speech", hissThenSpeech, hissThenSpeech.size(), hissThenSpeech.size()},
                                  {"speech", *speech, speech->size(), speech->size()}};
    for (const Case& c : cases) {
        ScriptedEngine s;
        {
            std::lock_guard<std::mutex> g(s.model->lock);
            s.script().judgesSpeech = true;
        }
        auto run = LiveRecognizer::make(*s.engine);
        run->start("en", {}, {});
        for (size_t at = 0; at < c.take.size(); at += 683)
            run->accept(std::vector<float>(c.take.begin() + long(at),
                                           c.take.begin() + long(std::min(c.take.size(), at + 683))));
        run->close();
        LiveRecognizer::settle();
        std::lock_guard<std::mutex> g(s.model->lock);
        EXPECT_LE(size_t(s.script().streamedSamples), c.atMost) << c.what;
        EXPECT_GE(size_t(s.script().streamedSamples), c.atLeast) << c.what;
    }
}

// A take closed at its release has the audio its stream had not been given
// yet decoded too; one abandoned (Esc) leaves the recogniser nothing more.
TEST(DecoderSharing, AnAbandonedStreamGivesTheRecogniserNothingItHadNotBeenGivenYet) {
    const std::vector<float> take(5 * 16000, 0.1f);
    for (const bool abandoned : {false, true}) {
        ScriptedEngine s;
        {
            std::lock_guard<std::mutex> g(s.model->lock);
            s.script().decodeSeconds = 1;
        }
        // The recogniser is busy with another take when this one begins, so
        // its audio waits for the stream.
        std::thread other([&] { s.engine->transcribe(std::vector<float>(16000, 0.1f), "en"); });
        ASSERT_TRUE(RunLoop::spinUntil(
            [&] {
                std::lock_guard<std::mutex> g(s.model->lock);
                return !s.script().asked.empty();
            },
            5.0, 0.01));
        auto run = LiveRecognizer::make(*s.engine);
        run->start("en", {}, {});
        for (size_t at = 0; at < take.size(); at += 683)
            run->accept(
                std::vector<float>(take.begin() + long(at), take.begin() + long(std::min(take.size(), at + 683))));
        if (abandoned) run->abandon();
        else run->close();
        other.join();
        LiveRecognizer::settle();
        std::lock_guard<std::mutex> g(s.model->lock);
        EXPECT_EQ(s.script().streamedSamples, abandoned ? 0 : int(take.size())) << (abandoned ? "abandoned" : "closed");
    }
}

TEST(DecoderSharing, ASleepDuringALongDecodeNeverBlocksTheMainThread) {
    ScriptedEngine s;
    ASSERT_FALSE(s.engine->warm());
    {
        std::lock_guard<std::mutex> g(s.model->lock);
        s.script().decodeSeconds = 2;
    }
    // The warm load armed the idle timer on the main queue; that work takes
    // the engine's life lock and has not run yet.
    std::atomic<bool> decoding{true};
    std::thread take([&] {
        s.engine->transcribe(std::vector<float>(16000, 0.1f), "en");
        decoding = false;
    });
    while (true) {
        {
            std::lock_guard<std::mutex> g(s.model->lock);
            if (!s.script().asked.empty()) break;
        }
        std::this_thread::yield();
    }
    s.center.post(SystemSleep::willSleepNotification());
    // The sleep's unload runs on a worker; give it the lock first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::atomic<bool> mainRan{false};
    MainQueue::async([&] { mainRan = true; });
    ASSERT_TRUE(RunLoop::spinUntil([&] { return mainRan.load(); }, 10.0, 0.01));
    EXPECT_TRUE(decoding) << "the main thread waited for the decode to end";
    EXPECT_EQ(s.engine->lastUnloadRequest(), QString("sleep"));
    take.join();
    // The unload itself waits its turn behind the decode.
    EXPECT_TRUE(RunLoop::spinUntil([&] { return !s.engine->isWarm(); }, 5.0, 0.02));
    EXPECT_EQ(s.script().unloadCount, 1);
}
