// The job pool: slots come back in the order submitted, one worker runs its jobs strictly in
// turn, each worker keeps its own job state, a pool without workers does the work in
// Submit(), and a pool let go with jobs queued joins its workers.
#include "platform/JobPool.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zpack::test {
namespace {

// Runs `count` jobs through a ring of `slots`: slot data is the job's number, the result its
// square; returns the results in the order the owner got them back.
std::vector<std::uint64_t> Squares(TJobPool& pool, std::vector<std::uint64_t>& input, std::vector<std::uint64_t>& output,
                                   std::uint64_t count)
{
    std::vector<std::uint64_t> back;
    for (std::uint64_t n = 0; n < count; ++n) {
        if (pool.Full()) {
            pool.WaitOldest();
            back.push_back(output[pool.OldestSlot()]);
            pool.ReleaseOldest();
        }
        input[pool.FillingSlot()] = n;
        pool.Submit();
    }
    while (!pool.Empty()) {
        pool.WaitOldest();
        back.push_back(output[pool.OldestSlot()]);
        pool.ReleaseOldest();
    }
    return back;
}

std::vector<std::uint64_t> ExpectedSquares(std::uint64_t count)
{
    std::vector<std::uint64_t> squares;
    for (std::uint64_t n = 0; n < count; ++n)
        squares.push_back(n * n);
    return squares;
}

TEST(JobPool, GivesTheSlotsBackInTheOrderSubmittedEachWorkerWithItsOwnJob)
{
    constexpr std::size_t kSlots = 5;
    std::vector<std::uint64_t> input(kSlots), output(kSlots);
    std::mutex mutex;
    std::set<std::thread::id> makers;
    std::set<std::thread::id> workers;
    const std::thread::id owner = std::this_thread::get_id();
    {
        TJobPool pool(3, kSlots, [&] {
            {
                const std::lock_guard lock(mutex);
                makers.insert(std::this_thread::get_id());
            }
            // State of the worker's own: the thread that made the job is the one that runs it.
            return [&, maker = std::this_thread::get_id()](std::size_t slot) {
                EXPECT_EQ(std::this_thread::get_id(), maker);
                {
                    const std::lock_guard lock(mutex);
                    workers.insert(maker);
                }
                output[slot] = input[slot] * input[slot];
            };
        });
        EXPECT_EQ(pool.ThreadCount(), 3u);
        EXPECT_EQ(Squares(pool, input, output, 1000), ExpectedSquares(1000));
    }
    EXPECT_EQ(makers.size(), 3u);
    EXPECT_FALSE(makers.contains(owner));
    EXPECT_TRUE(std::includes(makers.begin(), makers.end(), workers.begin(), workers.end()));
}

TEST(JobPool, OneWorkerRunsTheJobsStrictlyInTurn)
{
    constexpr std::size_t kSlots = 4;
    std::vector<std::uint64_t> input(kSlots), output(kSlots);
    std::vector<std::uint64_t> seen; // the worker's alone until the pool is gone
    {
        TJobPool pool(1, kSlots, [&] {
            return [&](std::size_t slot) {
                seen.push_back(input[slot]);
                output[slot] = input[slot] * input[slot];
            };
        });
        Squares(pool, input, output, 300);
    }
    std::vector<std::uint64_t> inOrder(300);
    for (std::uint64_t n = 0; n < inOrder.size(); ++n)
        inOrder[n] = n;
    EXPECT_EQ(seen, inOrder);
}

TEST(JobPool, WithoutWorkersSubmitDoesTheWorkOnTheOwnersThread)
{
    const TNoWorkerThreads noThreads;
    constexpr std::size_t kSlots = 3;
    std::vector<std::uint64_t> input(kSlots), output(kSlots);
    const std::thread::id owner = std::this_thread::get_id();
    int made = 0;
    TJobPool pool(4, kSlots, [&] {
        ++made;
        return [&](std::size_t slot) {
            EXPECT_EQ(std::this_thread::get_id(), owner);
            output[slot] = input[slot] * input[slot];
        };
    });
    EXPECT_EQ(pool.ThreadCount(), 0u);
    EXPECT_EQ(made, 1);
    input[pool.FillingSlot()] = 7;
    pool.Submit();
    EXPECT_TRUE(pool.OldestDone()) << "done before Submit returned";
    EXPECT_EQ(output[pool.OldestSlot()], 49u);
    pool.ReleaseOldest();
    EXPECT_EQ(Squares(pool, input, output, 50), ExpectedSquares(50));
}

TEST(JobPool, APoolLetGoWithJobsQueuedJoinsItsWorkers)
{
    const int before = RunningThreads();
    {
        TJobPool pool(2, 8, [] {
            return [](std::size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
        });
        EXPECT_EQ(RunningThreads(), before + 2);
        while (!pool.Full())
            pool.Submit();
    }
    EXPECT_EQ(RunningThreads(), before);
}

} // namespace
} // namespace zpack::test
