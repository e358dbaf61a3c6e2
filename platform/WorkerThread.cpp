/*
 * One mutex guards both the flag and the callback, so a wake registered while the worker ends is
 * run by either OnEnd or End, not lost.
 */
#include "platform/WorkerThread.h"

namespace zpack {

bool TWorkerEnd::Ended() const
{
    const std::lock_guard lock(mutex_);
    return done_;
}

void TWorkerEnd::Wait() const
{
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return done_; });
}

void TWorkerEnd::OnEnd(std::function<void()> wake)
{
    std::unique_lock lock(mutex_);
    if (done_) {
        // Unlocked first, so that wake may call Ended without deadlocking.
        lock.unlock();
        wake();
        return;
    }
    wake_ = std::move(wake);
}

void TWorkerEnd::End()
{
    std::function<void()> wake;
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
        wake = std::move(wake_);
    }
    ended_.notify_all();
    if (wake)
        wake();
}

} // namespace zpack
