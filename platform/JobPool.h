// A few worker threads that take jobs from a ring of slots, handed over by one thread, the
// owner's, and handed back to it in the order given: the deflate blocks of a big item and the
// pieces of a message hashed beside the reading of the next.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace zpack {

// The owner keeps the slots' data; the pool keeps their turns. A slot is filled by the
// owner, submitted, worked on by a worker (the jobs are taken in the order submitted, so one
// worker runs them strictly in turn), then waited for and released by the owner, oldest
// first, before it is filled again. Only the owner's thread calls the pool.
//
// Workers are started with StartWorkerThread; when none can be started, Submit() runs the
// job on the owner's thread, with the same result, only later.
class TJobPool {
public:
    // Works on one slot.
    using TJob = std::function<void(std::size_t slot)>;

    // Starts up to `threads` workers for a ring of `slots` slots. Each worker first calls
    // makeJob() on its own thread and keeps what it gets for every slot it takes, so a job may
    // hold state of its own (a zlib stream) from one slot to the next; without workers the
    // owner's thread calls it once.
    TJobPool(std::int32_t threads, std::size_t slots, std::function<TJob()> makeJob);
    // Drops the jobs not yet taken, waits for those being worked on and joins the workers.
    ~TJobPool();
    TJobPool(const TJobPool&) = delete;
    TJobPool& operator=(const TJobPool&) = delete;

    // Workers running (0: Submit() works on the slot itself).
    std::size_t ThreadCount() const { return threads_.size(); }

    // Every slot is in flight: the oldest must be released before another is filled.
    bool Full() const { return submitted_ - released_ == done_.size(); }
    bool Empty() const { return submitted_ == released_; }
    // The slot to fill next. Not when Full().
    std::size_t FillingSlot() const { return submitted_ % done_.size(); }
    // Queues the filling slot.
    void Submit();

    // The oldest slot in flight. Not when Empty().
    std::size_t OldestSlot() const { return released_ % done_.size(); }
    // True when the job of the oldest slot has run; WaitOldest() waits for it.
    bool OldestDone();
    void WaitOldest();
    // Frees the oldest slot to be filled again.
    void ReleaseOldest();

private:
    void Work() noexcept;

    // Counts of slots, each growing by one: released <= taken <= submitted. taken_, the done
    // flags and stopping_ are guarded by mutex_; submitted_ is written under it by the owner alone,
    // released_ is the owner's alone.
    std::uint64_t released_ = 0;
    std::uint64_t taken_ = 0;
    std::uint64_t submitted_ = 0;
    std::vector<bool> done_; // per slot
    bool stopping_ = false;
    std::mutex mutex_;
    // A plain condition variable and a flag rather than a wait on the threads' stop tokens:
    // that wait registers a stop callback, whose removal while a stop runs waits on a
    // semaphore, and the semaphores and atomic waits of GCC 12's library for Windows can miss
    // their wake-up (a pool that never ends).
    std::condition_variable workAvailable_;
    std::condition_variable slotDone_;
    std::function<TJob()> makeJob_;
    // The job of the owner's thread when no worker could be started.
    TJob here_;
    // Last: joined before anything they use goes.
    std::vector<std::jthread> threads_;
};

} // namespace zpack
