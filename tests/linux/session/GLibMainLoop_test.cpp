#include "GLibMainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tactory;
using namespace std::chrono_literals;

// The tests run on the process's main thread, which is the loop's main thread.
TEST(GLibMainLoop, RunsTasksFromOtherThreadsOnTheMainThread) {
    GLibMainLoop loop;
    ASSERT_TRUE(loop.isMainThread());
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        EXPECT_FALSE(loop.isMainThread());
        loop.performOnMain([&] { ranOnMain = loop.isMainThread(); });
        done = true;
    });
    for (int i = 0; i < 200 && !done; ++i) loop.runFor(10ms);
    worker.join();
    EXPECT_TRUE(ranOnMain);
    // On the main thread the task runs at once.
    bool inline_ = false;
    loop.performOnMain([&] { inline_ = true; });
    EXPECT_TRUE(inline_);
}

TEST(GLibMainLoop, PassesATasksFailureBackToTheWaitingThread) {
    GLibMainLoop loop;
    std::atomic<bool> caught{false}, done{false};
    std::thread worker([&] {
        try {
            loop.performOnMain([] { throw std::runtime_error("task failed"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
        done = true;
    });
    for (int i = 0; i < 200 && !done; ++i) loop.runFor(10ms);
    worker.join();
    EXPECT_TRUE(caught);
}

TEST(GLibMainLoop, TimersFireUnlessTheirTokenIsGone) {
    GLibMainLoop loop;
    int fired = 0, cancelled = 0;
    auto kept = loop.schedule(10ms, [&] { ++fired; });
    loop.schedule(10ms, [&] { ++cancelled; });  // token dropped at once
    loop.runFor(60ms);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelled, 0);
    kept.reset();  // after firing, dropping the token is harmless
}

TEST(GLibMainLoop, RunEndsOnQuitAlsoWhenQuitCameFirst) {
    GLibMainLoop loop;
    loop.quit();
    loop.run();  // returns at once
    int order = 0;
    loop.performOnMainAsync([&] { order = 1; });
    auto timer = loop.schedule(5ms, [&] { loop.quit(); });
    loop.run();
    EXPECT_EQ(order, 1);
    // An async task that throws does not stop the loop.
    loop.performOnMainAsync([] { throw std::runtime_error("ignored"); });
    bool after = false;
    loop.performOnMainAsync([&] { after = true; });
    loop.runFor(20ms);
    EXPECT_TRUE(after);
}

TEST(GLibMainLoop, OtherThreadsWaitingASliceDoNotRunMainLoopWork) {
    GLibMainLoop loop;
    std::atomic<bool> ranOnWorker{false};
    bool ran = false;
    loop.performOnMainAsync([&] {
        ran = true;
        ranOnWorker = !loop.isMainThread();
    });
    std::thread worker([&] { loop.runFor(30ms); });
    worker.join();
    EXPECT_FALSE(ran);  // still waiting for the main thread
    loop.runFor(20ms);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(ranOnWorker);
}
