/*
 * Runs the queues, the timer and the notification centre on real threads and clocks, and checks
 * where, when and how often work runs. The test body is the main thread, so it spins the run loop
 * to let work sent there from another thread run. Flags that cross threads are atomics, set after
 * the plain results they announce. The cases that finish the global queue run a function that
 * never returns in a child process, and its exit code carries the verdict.
 */
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

#include "platform/queues/GlobalQueue.h"
#include "platform/queues/MainQueue.h"
#include "platform/queues/NotificationCenter.h"
#include "platform/queues/RunLoop.h"
#include "platform/queues/SerialQueue.h"

TEST(SerialQueue, RunsTasksInOrderOnItsOwnNamedThread) {
    std::vector<int> order;
    std::mutex m;
    std::vector<Qt::HANDLE> threads;
    {
        SerialQueue q(QStringLiteral("quorline.gen"));
        for (int i = 0; i < 200; ++i)
            q.async([&, i] {
                std::lock_guard<std::mutex> lock(m);
                order.push_back(i);
                threads.push_back(QThread::currentThreadId());
            });
        // Linux keeps at most 15 characters of a thread's name; this one has 12, so it comes back
        // whole.
        char name[32] = {};
        // Waits behind the 200 tasks, so once it returns both vectors are full and can be read
        // below without the lock.
        q.sync([&] { pthread_getname_np(pthread_self(), name, sizeof name); });
        EXPECT_STREQ(name, "quorline.gen");
        EXPECT_FALSE(q.isCurrent());
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    for (auto t : threads) EXPECT_EQ(t, threads.front());
    EXPECT_NE(threads.front(), QThread::currentThreadId());
}

TEST(SerialQueue, SyncFromItsOwnThreadDoesNotDeadlock) {
    SerialQueue q(QStringLiteral("nested"));
    bool inner = false;
    // The inner call is made by the task that occupies the queue's one thread: if it queued its
    // work and waited, it would wait for itself forever.
    q.sync([&] { q.sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

TEST(SerialQueue, DelayedTasksRunLateAndCancelledOnesNever) {
    SerialQueue q(QStringLiteral("delays"));
    std::atomic<int> ran{0};
    std::atomic<bool> cancelledRan{false};
    std::atomic<bool> open{false};
    QElapsedTimer t;
    t.start();
    std::atomic<qint64> at{0};
    // The queue stays busy until the cancel is done: the cancelled task falls
    // due before the other and waits behind this one, however late the cancel.
    q.async([&] {
        while (!open.load()) QThread::msleep(1);
    });
    WorkItem c = q.after(0.05, [&] { cancelledRan = true; });
    q.after(0.1, [&] {
        // Stored before the count goes up, so once the main thread sees ran above 0 this time is
        // there to read.
        at = t.elapsed();
        ran++;
    });
    c.cancel();
    open = true;
    ASSERT_TRUE(RunLoop::spinUntil([&] { return ran.load() > 0; }, 60));
    EXPECT_EQ(ran.load(), 1);
    EXPECT_GE(at.load(), 95);
    // The cancelled task was due at 50 ms, ahead of the one that has now run, so false here is
    // final.
    EXPECT_FALSE(cancelledRan.load());
}

TEST(MainQueue, WorkFromAnotherThreadRunsOnTheMainThread) {
    std::atomic<bool> onMain{false};
    std::atomic<bool> done{false};
    SerialQueue q(QStringLiteral("poster"));
    q.async([&] {
        EXPECT_FALSE(MainQueue::isMainThread());
        MainQueue::async([&] {
            onMain = MainQueue::isMainThread();
            done = true;
        });
    });
    EXPECT_TRUE(RunLoop::spinUntil([&] { return done.load(); }, 2.0));
    EXPECT_TRUE(onMain.load());
}

TEST(MainQueue, CancelledWorkItemNeverRunsAndOthersRunOnce) {
    int cancelled = 0, kept = 0;
    WorkItem a = MainQueue::after(0.02, [&] { cancelled++; });
    WorkItem b = MainQueue::after(0.02, [&] { kept++; });
    a.cancel();
    RunLoop::spin(0.1);
    b.perform();  // already ran: a second perform is a no-op
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(kept, 1);
}

TEST(RunLoop, SpinUntilReturnsAsSoonAsTheConditionHolds) {
    bool flag = false;
    MainQueue::after(0.05, [&] { flag = true; });
    QElapsedTimer t;
    t.start();
    // Far from the whole limit, however busy the machine.
    EXPECT_TRUE(RunLoop::spinUntil([&] { return flag; }, 120.0, 0.01));
    EXPECT_LT(t.elapsed(), 60000);
    t.restart();
    EXPECT_FALSE(RunLoop::spinUntil([] { return false; }, 0.1));
    EXPECT_GE(t.elapsed(), 95);
}

TEST(RepeatingTimer, FiresRepeatedlyUntilStopped) {
    RepeatingTimer timer;
    int ticks = 0;
    timer.start(0.01, [&] { ticks++; });
    RunLoop::spinUntil([&] { return ticks >= 5; }, 2.0);
    timer.stop();
    // Copied after the stop: a tick in the next 50 ms, five periods of the timer, would make the
    // two counts differ.
    int after = ticks;
    RunLoop::spin(0.05);
    EXPECT_GE(after, 5);
    EXPECT_EQ(ticks, after);
}

TEST(NotificationCenter, DeliversToMatchingObserversOnTheMainThreadUntilTheTokenGoes) {
    auto& nc = NotificationCenter::shared();
    int poster = 0, other = 0;
    std::vector<QString> seen;
    auto any =
        nc.addObserver("test.ping", [&](const Notification& n) { seen.push_back(n.userInfo.value("v").toString()); });
    // The last argument limits this observer to posts that name the same sender. The counter's
    // address serves as that identity, so of the two pings only the second is counted.
    auto onlyPoster = nc.addObserver(
        "test.ping", [&](const Notification&) { poster++; }, &poster);
    nc.post("test.ping", &other, {{"v", "a"}});
    nc.post("test.ping", &poster, {{"v", "b"}});
    nc.post("test.other", nullptr);
    // A post made on the main thread has reached its observers when it returns, so no spin comes
    // before this check.
    EXPECT_EQ(seen, (std::vector<QString>{"a", "b"}));
    EXPECT_EQ(poster, 1);

    std::atomic<bool> threadFlag{false};
    bool deliveredOnMain = false;
    auto t = nc.addObserver("test.thread", [&](const Notification&) {
        deliveredOnMain = MainQueue::isMainThread();
        threadFlag = true;
    });
    SerialQueue q(QStringLiteral("post"));
    q.async([&] { nc.post("test.thread"); });
    EXPECT_TRUE(RunLoop::spinUntil([&] { return threadFlag.load(); }, 2.0));
    EXPECT_TRUE(deliveredOnMain);

    any.reset();
    nc.post("test.ping", &other, {{"v", "c"}});
    EXPECT_EQ(seen.size(), 2u);
}

// Finishing the queue ends the process's background work, so each case runs
// in a child process of its own and reports through its exit status.
namespace {

void waitFor(const std::atomic<bool>& flag) {
    while (!flag) QThread::msleep(1);
}

[[noreturn]] void finishWhileATaskRuns() {
    std::atomic<bool> started{false}, ended{false}, other{false};
    GlobalQueue::async([&] {
        started = true;
        QThread::msleep(300);
        ended = true;
    });
    waitFor(started);
    const bool idle = GlobalQueue::finish(5.0);
    // Read before the sleep below, which would give the 300 ms task time to end and hide a finish
    // that returned too early.
    const bool endedAtReturn = ended;
    // Given to a busy pool it would start at once: the pool grows while
    // every worker is busy.
    GlobalQueue::async([&] { other = true; });
    QThread::msleep(200);
    // The first failed check picks the code: 1 the wait timed out, 2 it returned with the task
    // still running, 3 the late task ran. _Exit skips static destructors and exit handlers, so
    // nothing waits for threads still alive.
    std::_Exit(!idle ? 1 : !endedAtReturn ? 2 : other ? 3 : 0);
}

[[noreturn]] void finishWhileATaskOutlastsTheBound() {
    std::atomic<bool> started{false};
    GlobalQueue::async([&] {
        started = true;
        QThread::sleep(30);
    });
    waitFor(started);
    const auto begin = std::chrono::steady_clock::now();
    const bool idle = GlobalQueue::finish(0.2);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Code 1 means the queue claimed to be idle during the 30 s task, 2 that the wait was far from
    // the 0.2 s asked for.
    std::_Exit(idle ? 1 : waited < 0.19 || waited > 5 ? 2 : 0);
}

}  // namespace

// The running task is waited for; one given later never starts.
TEST(GlobalQueueFinish, WaitsForTheRunningTaskAndStartsNoOther) {
    // This style runs the test binary again for the child instead of only forking, so the child
    // does not inherit a process whose other threads are gone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(finishWhileATaskRuns(), ::testing::ExitedWithCode(0), "");
}

// A task that outlasts the bound is given up on.
TEST(GlobalQueueFinish, GivesUpOnATaskThatOutlastsTheBound) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(finishWhileATaskOutlastsTheBound(), ::testing::ExitedWithCode(0), "");
}
