// --halo-demo [seconds] [mic]: the live halo on screen for a while, driven by
// the microphone or by a synthetic swell with a flutter on top.
#include <QApplication>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "devtools/RenderingModes.h"
#include "platform/queues/RunLoop.h"
#include "recognition/AudioRecorder.h"
#include "shell/HaloWindow.h"
#include "shell/app/DevModes.h"

// Shows the halo for the given seconds, its amplitude set by recorder levels or by a timer. The
// run loop spins meanwhile, so the timer can fire and the window can repaint.
QL_DEV_MODE(haloDemo, "--halo-demo") {
    RenderingModes::ensureApplication();
    double seconds = 6;
    if (const auto v = DevModes::optionalValue(arguments, flagIndex + 1)) {
        bool number = false;
        const double s = v->toDouble(&number);
        // Anything but a finite number from zero up keeps the 6 seconds.
        if (number && std::isfinite(s) && s >= 0) seconds = s;
    }
    HaloWindow halo;
    halo.show();
    if (RenderingModes::hasWord(arguments, QStringLiteral("mic"))) {
        auto recorder = AudioRecorder::make();
        recorder->onLevel = [&halo](float level) { halo.setAmplitude(level); };
        try {
            recorder->start();
        } catch (...) {
        }
        RunLoop::spin(seconds);
        const auto samples = recorder->stop();
        std::printf("captured %.1fs, peak %.2f\n", samples.size() / 16000.0, recorder->peakLevel());
    } else {
        double t = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            t += 1.0 / 30;
            // The slow wave repeats about every 3.7 s, the flutter about every 0.57 s. Their peaks
            // add up to 0.75 + 0.3 = 1.05, so the sum is capped at 1.
            halo.setAmplitude(static_cast<float>(
                std::min(0.75 * (std::sin(1.7 * t) + 1) / 2 + 0.3 * (std::sin(11 * t) + 1) / 2, 1.0)));
        });
        timer.start(1000 / 30);
        RunLoop::spin(seconds);
        timer.stop();
    }
    halo.hide();
    RunLoop::spin(0.4);
    std::fflush(stdout);
    return 0;
}
