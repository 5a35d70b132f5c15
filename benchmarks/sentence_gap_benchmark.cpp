// Silence that playback adds at each sentence boundary of a reading,
// measured from the output. SDL's disk driver writes the output, in real
// time, into a pipe that this program reads, stamping every piece with the
// time it came; an output closed between sentences is silence too.
//
// "before": a player per sentence, started when the previous one has ended
// (how readings played before the next sentence was queued on the player).
// "after": the reader itself. The sentence files are noise from their first
// sample to their last, so the audio intends no silence at all (0 ms).
#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <vector>

#include "BenchmarkSupport.h"
#include "OutputCapture.h"
#include "platform/queues/RunLoop.h"
#include "reading/SpeechPlayer.h"

namespace {

using bench::kDeviceRate;
using bench::PipeListener;
using bench::Session;
constexpr double kFileRate = 24000;
constexpr int kSentences = 8;
constexpr double kSentenceSeconds = 0.5;

// Silence between the first and the last audible sample of all sessions:
// runs of digital silence inside a session, and the time between one
// session's last piece having played and the next session's first.
struct Silences {
    std::vector<double> gaps;  // seconds
    double audible = 0;        // seconds of sound
};

Silences measure(const std::vector<Session>& sessions) {
    Silences out;
    constexpr size_t kMinRun = 24;  // half a millisecond; noise never holds zero that long
    double pending = 0;             // silence carried over from the end of the previous session
    bool heardAny = false;
    for (size_t k = 0; k < sessions.size(); ++k) {
        const Session& s = sessions[k];
        if (k > 0 && heardAny) {
            const Session& p = sessions[k - 1];
            pending += std::max(0.0, s.firstAt - (p.lastAt + static_cast<double>(p.lastFrames) / kDeviceRate));
        }
        size_t run = 0;
        for (float v : s.left) {
            if (v == 0.0f) {
                ++run;
                continue;
            }
            if (heardAny && (run >= kMinRun || pending > 0)) {
                const double total = pending + (run >= kMinRun ? static_cast<double>(run) / kDeviceRate : 0.0);
                out.gaps.push_back(total);
            }
            pending = 0;
            run = 0;
            heardAny = true;
            out.audible += 1.0 / kDeviceRate;
        }
        // Trailing silence waits for the sound that follows, if any.
        if (heardAny && run >= kMinRun) pending += static_cast<double>(run) / kDeviceRate;
    }
    return out;
}

// The old way: one player per sentence, each made when the previous ended.
void playOnePlayerPerSentence(const std::vector<QString>& files, float speed) {
    std::shared_ptr<SpeechPlayer> player;
    size_t index = 0;
    bool finished = false;
    std::function<void()> startNext = [&] {
        if (index >= files.size()) {
            finished = true;
            player.reset();
            return;
        }
        player = SpeechPlayer::make(files[index++]);
        player->setRate(speed);
        player->onFinish = [&] { startNext(); };
        player->play();
    };
    startNext();
    RunLoop::spinUntil([&] { return finished; }, 60, 0.001);
}

void playWithReader(const std::vector<QString>& files, float speed) {
    auto reader = bench::readerOver(files, kSentenceSeconds, speed);
    bool finished = false;
    reader->onFinish = [&] { finished = true; };
    reader->togglePause();
    RunLoop::spinUntil([&] { return finished; }, 60, 0.001);
    reader->stop();
}

void report(const char* label, const Silences& s, double speed) {
    double sum = 0, worst = 0;
    for (double g : s.gaps) {
        sum += g;
        worst = std::max(worst, g);
    }
    const int boundaries = kSentences - 1;
    std::printf("  %-7s %6.1f ms per boundary (worst %5.1f ms, %zu silent stretches), %.2f s of sound of %.2f s\n",
                label, sum / boundaries * 1000, worst * 1000, s.gaps.size(), s.audible,
                kSentences * kSentenceSeconds / speed);
}

}  // namespace

int main(int argc, char** argv) {
    const QString folder = bench::scratchFolder("gap");
    const QString pipe = folder + "/out.raw";
    if (::mkfifo(pipe.toLocal8Bit().constData(), 0600) != 0) {
        std::perror("mkfifo");
        return 1;
    }
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", pipe.toLocal8Bit());
    qunsetenv("SDL_DISKAUDIODELAY");  // real time
    QCoreApplication app(argc, argv);

    std::vector<QString> files;
    for (int i = 0; i < kSentences; ++i) files.push_back(bench::writeNoise(folder, i, kSentenceSeconds, kFileRate));

    std::printf(
        "silence added per sentence boundary, %d sentences of %.1f s of noise (%.0f Hz files, %.0f Hz output)\n",
        kSentences, kSentenceSeconds, kFileRate, kDeviceRate);
    std::printf("  reference: 0.0 ms (the files join without silence)\n");
    {
        PipeListener listener(pipe);
        for (float speed : {1.0f, 2.0f}) {
            std::printf("speed %.1fx\n", static_cast<double>(speed));
            playOnePlayerPerSentence(files, speed);
            RunLoop::spin(0.3);
            report("before", measure(listener.take()), speed);
            playWithReader(files, speed);
            RunLoop::spin(0.3);
            report("after", measure(listener.take()), speed);
        }
    }
    QDir(folder).removeRecursively();
    return 0;
}
