// The recogniser's developer modes run as the user runs them, on real
// recordings and on files that cannot be decoded.
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "RecognitionFixtures.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/SampleRateConverter.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

using namespace recognitiontest;

namespace {

// Each test gets a new fixture, and with it its own home directory and environment. home is
// declared before env because members are initialised in that order and env reads home's path.
struct ModeRun : ::testing::Test {
    TempDir home{QStringLiteral("quorline-recognition-mode-")};
    QProcessEnvironment env = [this] {
        auto e = QProcessEnvironment::systemEnvironment();
        e.insert("QUORLINE_TEST_HOME", home.path());
        // Lets the program start where there is no display.
        e.insert("QT_QPA_PLATFORM", "offscreen");
        return e;
    }();
    // env is passed as it stands at the call, so a test can add variables to it first, as the
    // dictation tests do.
    ProcessResult run(const QStringList& args) { return runQuorline(args, env); }
    // Writes a 16 kHz mono file of zeros and returns its path. The name comes from the length, 0.2
    // giving "0.2s.wav", so asking twice for one length rewrites the same file.
    QString silence(double seconds) {
        const QString path = home.file(QString::number(seconds) + "s.wav");
        AudioFile::writeWAV(path, PCMBuffer::mono(std::vector<float>(static_cast<size_t>(seconds * 16000), 0.0f), 16000),
                            AudioFile::Encoding::PCM16);
        return path;
    }
};

}  // namespace

TEST_F(ModeRun, TranscribePrintsTheTimingScoresAndText) {
    const auto r = run({"--transcribe", librivox("0920"), "--scores"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // Timing, scores and text, one line each; the lines are read by index below, hence the ASSERT.
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("transcribed in ") && lines[0].endsWith("s (language=en)")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("no_speech=0.00 avg_logprob=-")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(" prompt_tokens=0")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains("amiable woman")) << lines[2].toStdString();
    // The program's log goes to its error output, so the unload shows there and leaves the three
    // lines above undisturbed.
    EXPECT_TRUE(r.err.contains("whisper: model unloaded (idle)"));
}

TEST_F(ModeRun, TranscribeFailuresGiveTheirLines) {
    QFile text(home.file("notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio\n");
    // Closed before the program runs, so that the text is on disk and not still in the buffer.
    text.close();
    struct Case {
        QString file;
        int status;
        const char* err;
    };
    // 0.2 s is 3200 samples, under the recogniser's limit. A file that is not audio and one that
    // does not exist end in the same message.
    const std::vector<Case> cases = {
        {silence(0.2), 1, "error: Recording too short"},
        {home.file("notes.wav"), 1, "error: Transcription failed"},
        {home.file("absent.wav"), 1, "error: Transcription failed"},
    };
    for (const Case& c : cases) {
        const auto r = run({"--transcribe", c.file});
        EXPECT_EQ(r.status, c.status) << c.err;
        // The line break after the message makes sure that nothing follows it on its line.
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.err) + "\n")) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    const auto korean = run({"--transcribe", librivox("0880"), "ko"});
    EXPECT_EQ(korean.status, 1);
    EXPECT_TRUE(korean.err.contains("error: Dictation in Korean is not available on this system")) << korean.err.toStdString();
    const auto usage = run({"--transcribe"});
    // Wrong usage exits with 2, apart from the 1 of a failed transcription.
    EXPECT_EQ(usage.status, 2);
    EXPECT_TRUE(usage.err.contains("usage: --transcribe <audio-file> [language|auto]"));
}

TEST_F(ModeRun, SilenceTranscribesToNothing) {
    // Two seconds are well past the length limit, so this is an empty result and not a refusal.
    const auto r = run({"--transcribe", silence(2.0)});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // Empty parts are kept here, unlike in the test with speech, because the empty text line is
    // what is being checked.
    const QStringList lines = r.out.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("transcribed in "));
    EXPECT_EQ(lines[1], "") << "no words are made up for silence";
}

TEST_F(ModeRun, DetectLanguageNamesTheDeclaredLanguageItHears) {
    // The empty entry between the commas is dropped, and the order given is kept: the output lists
    // [ko,en].
    const auto r = run({"--detect-language", librivox("0880"), "ko,,en"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("detected en (p=1.00 share=1.00) among [ko,en] in ")) << r.out.toStdString();
    EXPECT_TRUE(r.out.trimmed().endsWith("; declared sum 1.000")) << r.out.toStdString();
    // Half a second is 8000 samples, too few for detection. Having no guess is not an error: the
    // status is 0 and the language prints as nil.
    const auto none = run({"--detect-language", silence(0.5), "en,ko"});
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.out.startsWith("detected nil (p=0.00 share=0.00) among [en,ko] in ")) << none.out.toStdString();
    const auto unreadable = run({"--detect-language", home.file("absent.wav")});
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_TRUE(unreadable.err.contains("error: could not read audio"));
}

TEST_F(ModeRun, AlignTimesEveryWordAndChecksTheTimes) {
    const auto r = run({"--align", librivox("0930"), "en", "he might even have been made amiable himself"});
    ASSERT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("audio 3.")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("\nexpected 8 words, recognised ")) << r.out.toStdString();
    // The expected words print as they were given, the recognised ones as the model wrote them, so
    // "he" stands above "He".
    EXPECT_TRUE(r.out.contains("expected: he | might | even | have | been | made | amiable | himself\n"));
    EXPECT_TRUE(r.out.contains("got:      He | might"));
    // The closing verdict: the times do not run backwards and lie inside the recording.
    EXPECT_TRUE(r.out.trimmed().endsWith("monotonic=true within-audio=true"));
    const auto korean = run({"--align", librivox("0930")});
    EXPECT_EQ(korean.status, 1) << "Korean by default, which this model cannot decode";
    EXPECT_TRUE(korean.err.contains("align failed: languageUnavailable(\"ko\")")) << korean.err.toStdString();
}

TEST_F(ModeRun, CleanPrintsTheSpokenText) {
    const auto r = run({"--clean", "**Bold** and `code`"});
    // Needs no recording: the text to clean is the argument itself.
    ASSERT_EQ(r.status, 0);
    EXPECT_FALSE(r.out.contains("**")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Bold and")) << r.out.toStdString();
}

TEST_F(ModeRun, DictateRecordsTheInputAndPrintsWhatItHeard) {
    // The recording played as the microphone: SDL's disk driver reads 48 kHz mono floats in real time.
    const auto speech = WhisperEngine::pcm16k(librivox("0930"));
    ASSERT_TRUE(speech);
    // The recording is brought from 16 kHz up to the rate the disk driver is read at, three
    // samples for each one.
    const auto at48k = SampleRateConverter::convert(PCMBuffer::mono(*speech, 16000), AudioFormat{48000, 1});
    ASSERT_TRUE(at48k);
    QFile raw(home.file("in.raw"));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    const auto& s = at48k->channelSamples(0);
    // Bare floats with no header, in the machine's own byte order.
    raw.write(reinterpret_cast<const char*>(s.data()), static_cast<qint64>(s.size() * sizeof(float)));
    raw.close();
    // These settings reach the program through env and go away with the fixture, so the other
    // tests keep the normal audio driver.
    env.insert("SDL_AUDIODRIVER", "disk");
    env.insert("SDL_DISKAUDIOFILEIN", home.file("in.raw"));
    env.insert("SDL_DISKAUDIOFILE", "/dev/null");
    const auto r = run({"--dictate", "4"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // Four lines in order: the prompt to speak, what was captured, the raw text and the cleaned
    // text.
    ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
    EXPECT_EQ(lines[0], "recording 4.0s — speak now");
    EXPECT_TRUE(lines[1].startsWith("captured ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("heard:   ") && lines[2].contains("amiable")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith("cleaned: He might")) << lines[3].toStdString();
}

TEST_F(ModeRun, DictateInASilentRoomWarnsOfTheSpeechGate) {
    QFile raw(home.file("quiet.raw"));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    // Left empty on purpose: the capture below still lasts its time, with a peak of 0.
    raw.close();
    env.insert("SDL_AUDIODRIVER", "disk");
    env.insert("SDL_DISKAUDIOFILEIN", home.file("quiet.raw"));
    env.insert("SDL_DISKAUDIOFILE", "/dev/null");
    const auto r = run({"--dictate", "1.5"});
    // The gate gives a warning here and not an error, so the run still ends with 0.
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("captured 1.")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(", peak level 0.00\ngate: peak 0.000 is below the 0.2 speech threshold — a real take "
                               "would be dropped here. Anything transcribed below is whisper inventing text for silence.\n"))
        << r.out.toStdString();
}
