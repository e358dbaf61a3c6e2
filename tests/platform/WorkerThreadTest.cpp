// The one worker mechanism: the job's result or error comes back as the caller's own, the
// waiter is woken, a worker let go is stopped and joined, and a thread that cannot be made
// runs nothing.
#include "platform/Errors.h"
#include "platform/WorkerThread.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace zpack::test {
namespace {

// A waiter as a window has it: asleep until the worker's word comes. (A mutex and a condition
// variable rather than an atomic wait, which GCC 12's library for Windows can leave asleep.)
void WaitForTheWord(TWorkerEnd& end)
{
    std::mutex mutex;
    std::condition_variable word;
    bool woken = false;
    end.OnEnd([&] {
        const std::lock_guard lock(mutex);
        woken = true;
        word.notify_one();
    });
    std::unique_lock lock(mutex);
    word.wait(lock, [&] { return woken; });
    EXPECT_TRUE(end.Ended());
}

TEST(WorkerThread, ReturnsTheJobsResultFromItsOwnThread)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::stop_source stop;
    std::thread::id worker;
    const int result = RunOnWorkerThread(
        [&worker](std::stop_token) {
            worker = std::this_thread::get_id();
            return 42;
        },
        stop.get_token(), WaitForTheWord);
    EXPECT_EQ(result, 42);
    EXPECT_NE(worker, caller);
}

TEST(WorkerThread, RethrowsWhatTheJobThrewWithItsClass)
{
    std::stop_source stop;
    EXPECT_THROW(RunOnWorkerThread([](std::stop_token) { throw EWriteError(kStreamWriteError); }, stop.get_token(),
                                   [](TWorkerEnd& end) { end.Wait(); }),
                 EWriteError);
}

TEST(WorkerThread, HandsTheStopRequestToTheJob)
{
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(RunOnWorkerThread([](std::stop_token token) { return token.stop_requested(); }, stop.get_token(),
                                  [](TWorkerEnd& end) { end.Wait(); }));
}

TEST(WorkerThread, AWakeAskedForAfterTheEndComesAtOnce)
{
    std::stop_source stop;
    RunOnWorkerThread([](std::stop_token) {}, stop.get_token(), [](TWorkerEnd& end) {
        end.Wait();
        bool woken = false;
        end.OnEnd([&woken] { woken = true; });
        EXPECT_TRUE(woken);
    });
}

TEST(WorkerThread, WithoutAThreadNothingRuns)
{
    const TNoWorkerThreads noThreads;
    std::stop_source stop;
    bool ran = false;
    bool waited = false;
    EXPECT_THROW(RunOnWorkerThread([&ran](std::stop_token) { ran = true; }, stop.get_token(),
                                   [&waited](TWorkerEnd&) { waited = true; }),
                 std::system_error);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(waited) << "nothing to wait for";
}

// A worker whose owner goes before its end (a window closed during a package check): the job
// is told to stop, and nothing of it runs on once the owner is gone.
TEST(WorkerThread, LettingAWorkerGoStopsItsJobAndJoinsIt)
{
    std::atomic_bool started = false;
    std::atomic_bool stopped = false;
    const int before = RunningThreads();
    {
        TWorkerThread<int> worker([&](std::stop_token stop) {
            started = true;
            while (!stop.stop_requested())
                std::this_thread::yield();
            stopped = true;
            return 0;
        });
        while (!started)
            std::this_thread::yield();
        EXPECT_FALSE(worker.End().Ended());
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(RunningThreads(), before);
}

TEST(WorkerThread, TakeReturnsTheResultOrTheFailureOnceEnded)
{
    TWorkerThread<std::string> good([](std::stop_token) { return std::string("checked"); });
    EXPECT_EQ(good.Take(), "checked");
    EXPECT_TRUE(good.End().Ended());

    TWorkerThread<std::string> bad([](std::stop_token) -> std::string { throw std::runtime_error("unreadable"); });
    EXPECT_THROW_MSG(bad.Take(), std::runtime_error, "unreadable");
}

} // namespace
} // namespace zpack::test
