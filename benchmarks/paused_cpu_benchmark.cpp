// CPU that a paused reading costs, against the same process idle, over the
// main event loop as the application runs it. The audio output is SDL's
// dummy driver (a real-time clock, like a sound card) unless
// SDL_AUDIODRIVER names another.
//
// "before": the reading paused as it was before, the word clock ticking 60
// times a second and the output rendering the paused player's silence.
#include <QCoreApplication>
#include <cstdio>

#include "BenchmarkSupport.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/RunLoop.h"
#include "reading/SpeechPlayer.h"

namespace {

constexpr double kWindow = 4.0;  // seconds per measurement

// Percent of one core used while the event loop runs for kWindow.
double cpuPercent() {
    const double cpu = bench::cpuSeconds(), wall = bench::now();
    RunLoop::spin(kWindow);
    return (bench::cpuSeconds() - cpu) / (bench::now() - wall) * 100;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QCoreApplication app(argc, argv);
    const QString folder = bench::scratchFolder("paused");
    const double seconds = 60;
    auto reader = bench::readerOver({bench::writeNoise(folder, 0, seconds, 24000)}, seconds, 1.0);
    Reader::setTestMute(true);

    std::printf("CPU of one core over %.0f s each, audio driver %s\n", kWindow, qgetenv("SDL_AUDIODRIVER").constData());
    RunLoop::spin(0.5);
    const double idle = cpuPercent();
    double idleWithAudio;
    {
        AudioOutputEngine unused;  // the audio system in use, no output open
        RunLoop::spin(0.3);
        idleWithAudio = cpuPercent();
    }

    reader->togglePause();
    if (!reader->isPlaying()) {
        std::printf("the reading did not start\n");
        return 1;
    }
    const double playing = cpuPercent();

    reader->pause();
    const double after = cpuPercent();

    // As before: the output keeps running over the paused player and the
    // clock keeps reading the position and reporting the word.
    const auto player = reader->player();
    player->engine().start();
    int words = 0;
    const std::vector<Word>& sentenceWords = reader->sentences().front()->words;
    RepeatingTimer clock;
    clock.start(16'666'666e-9, [&] {
        const double t = player->currentTime();
        for (const Word& w : sentenceWords)
            if (t >= w.start && t <= w.end) ++words;
    });
    const double before = cpuPercent();
    clock.stop();
    reader->stop();

    std::printf("  idle (reference)  %6.2f %%\n", idle);
    std::printf("  idle, audio ready %6.2f %%\n", idleWithAudio);
    std::printf("  paused, before    %6.2f %%  (%d ticks)\n", before, words);
    std::printf("  paused, after     %6.2f %%\n", after);
    std::printf("  playing           %6.2f %%\n", playing);
    QDir(folder).removeRecursively();
    return 0;
}
