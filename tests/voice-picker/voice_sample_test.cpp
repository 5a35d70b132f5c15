// Voice samples: the sentence in each language, and the one-sample rule with
// stopped and superseded requests.
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "platform/queues/RunLoop.h"
#include "voice-picker/PickerFixture.h"

using namespace picker_fixture;

// English reads the same for both regions, Hindi chooses its verb by gender with the feminine form
// when none is given, and "nl" gives just the language's own name. The region after "ko" changes
// nothing.
TEST(VoiceSample, TheSentenceFollowsTheLanguageTheNameAndTheGender) {
    struct Case {
        const char* code;
        const char* name;
        const char* gender;
        QString expected;
    };
    // Begins with the full stop because the ending before it depends on the name: 미라 ends in a
    // vowel and takes 예요, while 룬 ends in a consonant and takes 이에요.
    const QString koClose = QStringLiteral(". 원하는 글은 뭐든지, 바로 이 컴퓨터에서 읽어 드릴게요.");
    // Stops just before the word that changes with the speaker's gender: सकता for Male, सकती for
    // Female or an empty gender.
    const QString hiHead = QStringLiteral("नमस्ते, मैं Aria हूँ। आप जो चाहें, मैं इसी कंप्यूटर पर पढ़कर सुना ");
    const std::vector<Case> cases = {
        {"en-US", "Aria", "", "Hi, I am Aria. I can read anything you want, right here on your computer."},
        {"en-GB", "Aria", "", "Hi, I am Aria. I can read anything you want, right here on your computer."},
        {"ko", "Mira", "", "안녕하세요, 저는 미라예요" + koClose},
        {"ko-KR", "Rune", "", "안녕하세요, 저는 룬이에요" + koClose},
        {"ko", "Bram", "", "안녕하세요, 저는 브람이에요" + koClose},
        {"ko", "Joon", "", "안녕하세요, 저는 Joon예요" + koClose},  // a Latin name keeps the plain copula
        {"ko", "민준", "", "안녕하세요, 저는 민준이에요" + koClose},  // a Hangul name outside the table
        {"zh-Hans", "Mira", "", "你好，我是Mira。你想听什么，我都能在这台电脑上为你朗读。"},
        {"ja-JP", "Sakura", "", "こんにちは、Sakuraです。読みたいものは何でも、このコンピュータで読み上げます。"},
        {"hi-IN", "Aria", "Male", hiHead + "सकता हूँ।"},
        {"hi", "Aria", "Female", hiHead + "सकती हूँ।"},
        {"hi", "Aria", "", hiHead + "सकती हूँ।"},
        {"nl", "Aria", "", "Nederlands"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoiceSample::text(c.code, QString::fromUtf8(c.name), c.gender), c.expected) << c.code << " " << c.name;
}

// Swaps the process-wide renderer for one the test can hold back, and counts the requests it
// starts so that teardown can wait for their renders. Setting hold before a request keeps that
// request in the making.
class SampleRequests : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = VoiceSample::render();
        VoiceSample::render() = render_.renderer();
    }
    void TearDown() override {
        // The hold is lifted first, since a render still waiting on it would keep the wait below
        // going to its limit. The saved renderer returns only after that wait, while render_ still
        // exists.
        render_.hold->store(false);
        VoiceSample::stop();
        RunLoop::spinUntil([this] { return settled(); }, 5);
        VoiceSample::render() = saved_;
    }
    // Counts only requests made through play and playCounted. A test that calls VoiceSample::play
    // itself leaves started_ at 0, so this is true at once.
    bool settled() const { return *render_.renders >= started_; }
    // The sign of the tag records the outcome: 2 means request 2 played, -2 that it ended with
    // false, so a tag must not be 0. The vector must outlive the callback.
    void play(const char* id, std::vector<int>* results, int tag) {
        ++started_;
        VoiceSample::play(voice(id, "Quorla", Provider::kokoro, "Female"), QStringLiteral("en-US"),
                          [results, tag](bool ok) { results->push_back(ok ? tag : -tag); });
    }
    // As play, counting the times the sample says it ended.
    void playCounted(const char* id, std::vector<int>* results, int tag, int* ends) {
        ++started_;
        VoiceSample::play(
            voice(id, "Quorla", Provider::kokoro, "Female"), QStringLiteral("en-US"),
            [results, tag](bool ok) { results->push_back(ok ? tag : -tag); }, [ends] { ++*ends; });
    }
    static bool gone(const QString& path) { return !QFileInfo::exists(path) && !QFileInfo::exists(QFileInfo(path).path()); }

    HeldRender render_;
    VoiceSample::Render saved_;
    int started_ = 0;
};

// A request stopped while its audio is still being made ends with false,
// plays nothing, and leaves no file behind.
TEST_F(SampleRequests, StoppedWhileBeingMadeEndsFalseAndLeavesNothing) {
    std::vector<int> results;
    render_.hold->store(true);
    play("af_quorla", &results, 1);
    VoiceSample::stop();
    render_.hold->store(false);
    ASSERT_TRUE(RunLoop::spinUntil([&] { return !results.empty(); }, 5));
    EXPECT_EQ(results, std::vector<int>{-1});
    EXPECT_FALSE(VoiceSample::isPlaying());
    // Stopping does not keep the render from writing its one file after the release. Its removal
    // may come later than the false result, hence the wait below.
    ASSERT_EQ(render_.written().size(), 1u);
    EXPECT_TRUE(RunLoop::spinUntil([&] { return gone(render_.written()[0]); }, 2));
}

// Of two overlapping requests only the newer one plays, whichever finishes
// first; the older one's file is removed.
TEST_F(SampleRequests, AnOlderRequestNeverReplacesANewerOne) {
    std::vector<int> results;
    render_.hold->store(true);
    play("af_quorla", &results, 1);
    play("am_tobin", &results, 2);
    render_.hold->store(false);
    ASSERT_TRUE(RunLoop::spinUntil([&] { return results.size() == 2; }, 5));
    // Sorted because the two requests may end in either order.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<int>{-1, 2}));
    ASSERT_EQ(render_.written().size(), 2u);
    int remaining = 0;
    RunLoop::spin(0.1);
    for (const QString& p : render_.written()) remaining += QFileInfo::exists(p);
    EXPECT_LE(remaining, 1) << "at most the playing sample's file remains";
    VoiceSample::stop();
    // There is no wait here: stop must have removed the playing sample's file and directory by the
    // time it returns.
    for (const QString& p : render_.written()) EXPECT_TRUE(gone(p)) << p.toStdString();
}

TEST_F(SampleRequests, ASampleThatCannotBeMadeEndsFalse) {
    // An empty optional is how a renderer reports failure. The request below bypasses the
    // fixture's play, because this renderer does not add to the count that settled() reads.
    VoiceSample::render() = [](const QString&, const LanguagePref&) { return std::optional<QString>(); };
    std::optional<bool> result;
    VoiceSample::play(voice("af_quorla", "Quorla", Provider::kokoro, ""), QStringLiteral("en-US"),
                      [&](bool ok) { result = ok; });
    ASSERT_TRUE(RunLoop::spinUntil([&] { return result.has_value(); }, 5));
    EXPECT_FALSE(*result);
    EXPECT_FALSE(VoiceSample::isPlaying());
}

// A sample that plays to its end says so once, and is then no longer playing.
TEST_F(SampleRequests, APlayedSampleSaysOnceThatItEnded) {
    std::vector<int> results;
    int ends = 0;
    playCounted("af_quorla", &results, 1, &ends);
    ASSERT_TRUE(RunLoop::spinUntil([&] { return !results.empty(); }, 5));
    ASSERT_EQ(results, std::vector<int>{1});
    // The result callback does not wait for the sample to finish, so the end is awaited
    // separately.
    ASSERT_TRUE(RunLoop::spinUntil([&] { return ends > 0; }, 10)) << "the sample never said it ended";
    EXPECT_FALSE(VoiceSample::isPlaying());
    VoiceSample::stop();
    RunLoop::spin(0.1);
    EXPECT_EQ(ends, 1) << "a stop after the end tells it again";
}

// A playing sample that a newer one supersedes, or that is stopped, says it
// ended once; one that never played never does.
TEST_F(SampleRequests, ASupersededOrStoppedSampleSaysItEndedAndOneNeverPlayedDoesNot) {
    std::vector<int> results;
    int first = 0, second = 0, unplayed = 0;
    playCounted("af_quorla", &results, 1, &first);
    ASSERT_TRUE(RunLoop::spinUntil([&] { return results.size() == 1; }, 5));
    // Holding the second render shows that the first sample ends when it is superseded, not when
    // the newer audio is ready.
    render_.hold->store(true);
    playCounted("am_tobin", &results, 2, &second);
    ASSERT_TRUE(RunLoop::spinUntil([&] { return first > 0; }, 5)) << "the superseded sample never said it ended";
    render_.hold->store(false);
    ASSERT_TRUE(RunLoop::spinUntil([&] { return results.size() == 2; }, 5));
    ASSERT_EQ(results, (std::vector<int>{1, 2}));
    VoiceSample::stop();
    ASSERT_TRUE(RunLoop::spinUntil([&] { return second > 0; }, 5)) << "the stopped sample never said it ended";

    render_.hold->store(true);
    playCounted("af_quorla", &results, 3, &unplayed);
    VoiceSample::stop();
    render_.hold->store(false);
    ASSERT_TRUE(RunLoop::spinUntil([&] { return results.size() == 3; }, 5));
    EXPECT_EQ(results.back(), -3);
    RunLoop::spin(0.1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(unplayed, 0) << "a sample stopped before it played said it ended";
}
