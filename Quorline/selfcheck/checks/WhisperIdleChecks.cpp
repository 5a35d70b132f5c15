// The recognition model's idle unloading: the deadline is on the wall clock
// (time asleep counts), a wall-clock timer fires, and the model is freed
// when the machine goes to sleep.
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/desktop/SystemSleep.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/queues/SerialQueue.h"
#include "recognition/ScriptedSpeechBackend.h"
#include "recognition/WhisperEngine.h"
#include "selfcheck/Describe.h"
#include "selfcheck/UnitTests.h"

QL_CHECK_GROUP(whisperIdle) {
    using UnitTests::check;
    const auto deadline = WhisperEngine::idleDeadline(900);
    // The clock is read again after the deadline was made, so the gap comes out slightly under
    // 900. The 5 s tolerance absorbs that and a slow machine.
    const double gap = std::chrono::duration<double>(deadline - WhisperEngine::Clock::now()).count();
    check("idle deadline is 900 s of wall time ahead", std::abs(gap - 900) < 5,
          [&] { return "gap " + Describe::number(gap) + " s"; });

    SerialQueue queue(QStringLiteral("unit.whisper-idle"));
    std::mutex lock;
    std::condition_variable signal;
    bool fired = false;
    // The second argument decides where the handler runs, here on the serial queue, so `fired` is
    // shared with this thread through `lock`.
    auto timer = WhisperEngine::makeIdleTimer(
        0.05, [&queue](std::function<void()> fn) { queue.async(std::move(fn)); },
        [&] {
            std::lock_guard<std::mutex> g(lock);
            fired = true;
            signal.notify_all();
        });
    {
        std::unique_lock<std::mutex> g(lock);
        // The predicate covers a timer that fired before the wait began, as well as spurious
        // wake-ups. After 2 s the wait gives up and `fired` is still false.
        signal.wait_for(g, std::chrono::seconds(2), [&] { return fired; });
    }
    // The handler refers to locals of this function, so the timer is ended before the next part
    // starts.
    timer->cancel();
    timer.reset();
    check("a wall-clock idle timer fires", fired);

    NotificationCenter center;
    std::optional<QString> asked;
    {
        // The engine lives in an inner scope and goes before the centre it was given.
        WhisperEngine engine(center, std::make_unique<ScriptedSpeechBackend>());
        center.post(SystemSleep::willSleepNotification());
        // Polls for up to 40 × 50 ms = 2 s, so the request need not be recorded by the time post()
        // returns. `asked` keeps the answer after the engine is gone, and if it stays empty the
        // comparison below fails.
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if ((asked = engine.lastUnloadRequest())) break;
        }
    }
    check("the model is freed when the Mac goes to sleep", asked == QStringLiteral("sleep"),
          [&] { return "asked " + asked.value_or(QStringLiteral("nil")); });
}
