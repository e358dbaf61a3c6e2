/*
 * Runs jobs over a ring of slots, with counters that only grow and are reduced to a slot by
 * modulo. Submit raises submitted_ and wakes a worker, Work takes the slot and sets its done flag,
 * and the owner waits for that flag and clears it before the slot is reused.
 */
#include "platform/JobPool.h"

#include "platform/WorkerThread.h"

#include <cassert>
#include <system_error>
#include <utility>

namespace zpack {

TJobPool::TJobPool(std::int32_t threads, std::size_t slots, std::function<TJob()> makeJob)
    : done_(slots, false), makeJob_(std::move(makeJob))
{
    assert(slots > 0);
    threads_.reserve(static_cast<std::size_t>(threads > 0 ? threads : 0));
    for (std::int32_t i = 0; i < threads; ++i) {
        try {
            threads_.push_back(StartWorkerThread([this](std::stop_token) { Work(); }));
        } catch (const std::system_error&) {
            break; // the system has no thread to spare: fewer workers, or none
        }
    }
    if (threads_.empty())
        here_ = makeJob_();
}

TJobPool::~TJobPool()
{
    // Every worker is told at once, so that none waits for another's join.
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, so no worker can test the flag and then fall asleep past the
        // notification.
        stopping_ = true;
    }
    workAvailable_.notify_all();
    threads_.clear();
}

void TJobPool::Submit()
{
    assert(!Full());
    const std::size_t slot = FillingSlot();
    // No worker exists: the slot is done before Submit returns, and WaitOldest finds its flag
    // already set.
    if (here_) {
        here_(slot);
        const std::lock_guard lock(mutex_);
        done_[slot] = true;
        ++submitted_;
        ++taken_;
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        ++submitted_;
    }
    workAvailable_.notify_one();
}

bool TJobPool::OldestDone()
{
    assert(!Empty());
    const std::lock_guard lock(mutex_);
    return done_[OldestSlot()];
}

void TJobPool::WaitOldest()
{
    assert(!Empty());
    std::unique_lock lock(mutex_);
    const std::size_t slot = OldestSlot();
    slotDone_.wait(lock, [&] { return done_[slot]; });
}

void TJobPool::ReleaseOldest()
{
    assert(!Empty());
    {
        const std::lock_guard lock(mutex_);
        done_[OldestSlot()] = false;
    }
    ++released_;
}

void TJobPool::Work() noexcept
{
    const TJob job = makeJob_();
    std::unique_lock lock(mutex_);
    for (;;) {
        workAvailable_.wait(lock, [&] { return stopping_ || taken_ < submitted_; });
        // Jobs still queued are dropped.
        if (stopping_)
            return;
        // With 3 slots, the sixth job (taken_ is 5) gets slot 2. Counting it under the lock keeps
        // two workers off one slot.
        const std::size_t slot = taken_++ % done_.size();
        // The job runs unlocked, so other workers and the owner can go on meanwhile. An exception
        // from it would end the process, Work being noexcept.
        lock.unlock();
        job(slot);
        lock.lock();
        done_[slot] = true;
        // Only the owner waits for a slot.
        slotDone_.notify_one();
    }
}

} // namespace zpack
