// Gaps in a long reading through the real engine, as the application reads:
// the reader asks for each sentence ahead of playback while the output plays
// in real time (SDL's disk driver into a pipe this program reads). A gap is
// silence in the output beyond the text's own pauses: the output's silences
// are matched, in order, against the silences of the sentences' own audio
// joined end to end, and each one's extra length is the time playback waited.
//
//   reading_gap_benchmark [words] [voice]      (5000 words, af_heart)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "EngineBenchmarkSupport.h"
#include "OutputCapture.h"
#include "platform/audio/AudioFile.h"

namespace {

constexpr size_t kWindow = 240;         // 5 ms of output
constexpr float kAudible = 0.004f;      // about -48 dBFS, as the first-sound benchmark
constexpr int kShortestSilence = 4;     // windows: shorter pauses are part of the words
constexpr double kMatchWithin = 0.06;   // seconds of sound apart, for two silences to be one

// A text of `words` words in sentences of changing lengths, long ones after
// short ones (where synthesis has least time to get ahead), some with commas.
QString readingText(int words) {
    static const char* const pool[] = {"the", "reading", "panel", "lights", "each", "word", "as", "it", "is",
                                       "spoken", "aloud", "while", "a", "long", "text", "goes", "on", "and",
                                       "every", "sentence", "follows", "without", "waiting", "for", "its", "turn"};
    static const int lengths[] = {6, 14, 31, 4, 9, 45, 12, 3, 22, 17, 38, 8};
    QString text;
    int k = 0;
    for (int s = 0; k < words; ++s) {
        const int n = std::min(lengths[s % 12], words - k);
        for (int i = 0; i < n; ++i, ++k) {
            QString word = QString::fromLatin1(pool[(k * 7 + s) % 26]);
            if (i == 0) word[0] = word[0].toUpper();
            text += word;
            if (i == n - 1)
                text += QStringLiteral(". ");
            else
                text += (i % 11 == 10) ? QStringLiteral(", ") : QStringLiteral(" ");
        }
    }
    return text.trimmed();
}

// A silence: where it lies (seconds of sound before it) and how long it is.
struct Silence {
    double soundBefore;
    double seconds;
};

// The silences of a stream of 5 ms window levels, between its first and its last sound.
std::vector<Silence> silences(const std::vector<float>& levels) {
    std::vector<Silence> out;
    int sound = 0, run = 0;
    for (const float level : levels) {
        if (level < kAudible) {
            ++run;
            continue;
        }
        if (sound > 0 && run >= kShortestSilence) out.push_back({sound * kWindow / bench::kDeviceRate, run * kWindow / bench::kDeviceRate});
        run = 0;
        ++sound;
    }
    return out;
}

// Window levels of the output, the time between two openings of the device
// counted as silence.
std::vector<float> outputLevels(const std::vector<bench::Session>& sessions) {
    std::vector<float> out;
    for (size_t k = 0; k < sessions.size(); ++k) {
        if (k > 0) {
            const bench::Session& p = sessions[k - 1];
            const double closed = sessions[k].firstAt - (p.lastAt + double(p.lastFrames) / bench::kDeviceRate);
            out.insert(out.end(), size_t(std::max(0.0, closed) * bench::kDeviceRate / kWindow), 0.0f);
        }
        out.insert(out.end(), sessions[k].left.begin(), sessions[k].left.end());
    }
    return out;
}

// Window levels of the sentences' own audio, joined as they are played.
std::optional<std::vector<float>> ownLevels(const Reader& reader) {
    std::vector<float> out;
    std::vector<float> carry;
    for (const auto& s : reader.sentences()) {
        if (!s->audioPath) return std::nullopt;
        const auto samples = AudioFile::readMono(*s->audioPath, int(bench::kDeviceRate));
        if (!samples) return std::nullopt;
        carry.insert(carry.end(), samples->begin(), samples->end());
        size_t k = 0;
        for (; k + kWindow <= carry.size(); k += kWindow) {
            double sum = 0;
            for (size_t i = 0; i < kWindow; ++i) sum += double(carry[k + i]) * carry[k + i];
            out.push_back(float(std::sqrt(sum / kWindow)));
        }
        carry.erase(carry.begin(), carry.begin() + long(k));
    }
    return out;
}

struct Gaps {
    double worst = 0;
    double worstAt = 0;  // seconds of sound before it
    double total = 0;
    int over30 = 0;
    int unmatched = 0;  // silences of the output where the audio has none
    std::vector<Silence> longOnes;  // the ones over 30 ms: where, and their extra length
};

// Each of the output's silences against the audio's own at the same place:
// the drift between the two (resampling, rounding) is followed as they match.
Gaps extraSilence(const std::vector<Silence>& played, const std::vector<Silence>& own) {
    Gaps g;
    size_t j = 0;
    double drift = 0;
    for (const Silence& p : played) {
        while (j < own.size() && own[j].soundBefore + drift < p.soundBefore - kMatchWithin) ++j;
        double extra = p.seconds;
        if (j < own.size() && std::fabs(own[j].soundBefore + drift - p.soundBefore) <= kMatchWithin) {
            extra = p.seconds - own[j].seconds;
            drift = p.soundBefore - own[j].soundBefore;
            ++j;
        } else {
            ++g.unmatched;
        }
        if (extra <= 0) continue;
        if (extra > g.worst) {
            g.worst = extra;
            g.worstAt = p.soundBefore;
        }
        g.total += extra;
        if (extra > 0.030) {
            ++g.over30;
            g.longOnes.push_back({p.soundBefore, extra});
        }
    }
    return g;
}

double warmUpRtf() {
    QFile log(kSupportDir() + "/tts.log");
    if (!log.open(QIODevice::ReadOnly)) return -1;
    const QByteArray all = log.readAll();
    const qsizetype at = all.lastIndexOf("real-time factor ");
    return at < 0 ? -1 : all.mid(at + 17, 4).toDouble();
}

}  // namespace

int main(int argc, char** argv) {
    const int words = argc > 1 ? std::max(10, std::atoi(argv[1])) : 5000;
    const QString voice = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("af_heart");
    const QString folder = bench::scratchFolder("reading-gap");
    const QString pipe = folder + "/out.raw";
    if (!bench::useEngineHomeOutputToPipe(pipe)) return 1;
    QCoreApplication app(argc, argv);
    if (!bench::startEngine()) return 1;
    Reader::setTestMute(false);  // the output is what is measured
    const bool kokoro = voice.size() > 2 && voice[2] == '_';
    if (!bench::useVoice(voice.toLatin1().constData(), true, kokoro ? "Kokoro ready: " : "voice helpers ready after ")) {
        std::printf("the voice %s did not become ready\n", qPrintable(voice));
        return 1;
    }
    std::printf("warm-up real-time factor %.2f\n", warmUpRtf());

    const QString text = readingText(words);
    const LanguagePref english{"en-US", Provider::kokoro, voice};
    Gaps gaps;
    double heard = 0, span = 0;
    size_t sentences = 0;
    {
        bench::PipeListener listener(pipe, kWindow);
        auto reader = Reader::make(text, voice, 1.0, {english}, std::nullopt, false);
        bool finished = false;
        QString error;
        reader->onFinish = [&] { finished = true; };
        reader->onError = [&](const QString& message, PlaybackError) {
            error = message;
            finished = true;
        };
        std::printf("reading %d words (%zu sentences) in %s in real time...\n", words, reader->sentences().size(),
                    qPrintable(voice));
        std::fflush(stdout);
        const double started = bench::now();
        reader->start();
        RunLoop::spinUntil([&] { return finished; }, words * 2.0, 0.01);
        span = bench::now() - started;
        RunLoop::spin(0.3);
        if (!error.isEmpty()) std::printf("the reading failed: %s\n", qPrintable(error));
        const auto own = ownLevels(*reader);
        const std::vector<float> out = outputLevels(listener.take());
        if (own) {
            gaps = extraSilence(silences(out), silences(*own));
            heard = double(own->size()) * kWindow / bench::kDeviceRate;
        }
        sentences = reader->sentences().size();
        reader->stop();
        reader->deleteAudio();
        if (!own) std::printf("a sentence had no audio\n");
    }
    std::printf("%zu sentences, %.0f s of audio, read in %.0f s\n", sentences, heard, span);
    std::printf("silence beyond the text's own pauses: worst %.1f ms (after %.1f s of sound; target: none over 30 ms), "
                "%d over 30 ms, %.0f ms in all, %d silences not in the audio\n",
                gaps.worst * 1000, gaps.worstAt, gaps.over30, gaps.total * 1000, gaps.unmatched);
    for (const Silence& g : gaps.longOnes) std::printf("  %.0f ms after %.1f s of sound\n", g.seconds * 1000, g.soundBefore);
    bench::stopEngineAndWait();
    QDir(folder).removeRecursively();
    return 0;
}
