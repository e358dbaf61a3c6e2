// The one worker mechanism of the build command: the job's result or error comes back as the
// caller's own, the waiter is woken, and a thread that cannot be made runs nothing.
#include "BuildCommandFixture.h"

#include "package/WorkerThread.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace zpack::test {
namespace {

// A waiter as a window has it: asleep until the worker's word comes.
void WaitForTheWord(TWorkerEnd& end)
{
    std::atomic_bool woken = false;
    end.OnEnd([&woken] {
        woken = true;
        woken.notify_one();
    });
    woken.wait(false);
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
    EXPECT_FALSE(waited);
}

} // namespace
} // namespace zpack::test
