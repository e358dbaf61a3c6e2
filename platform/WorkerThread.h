// The one way the core puts work on other threads. Every worker thread is started by
// StartWorkerThread, is handed a stop token, and is joined when its owner lets it go
// (std::jthread): the build command's jobs here, and the pools of the SHA-256 pipeline and
// of the deflate blocks (JobPool.h). Results come back as return values, never as calls from
// the worker into its owner.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace zpack {

// Test seam: runs just before each worker thread is started; a std::system_error thrown
// from it acts out a system that makes no more threads.
inline std::function<void()> OnStartWorkerThread;

// Starts body(stop) on a thread of its own. Raises std::system_error, having started
// nothing, when no thread can be made.
template <typename Body>
std::jthread StartWorkerThread(Body&& body)
{
    if (OnStartWorkerThread)
        OnStartWorkerThread();
    return std::jthread(std::forward<Body>(body));
}

// The end of a job on a worker thread, as the thread that waits for it sees it. Set once,
// by the worker, as its last act.
class TWorkerEnd {
public:
    // Any thread.
    bool Ended() const;
    // Blocks until the worker has ended.
    void Wait() const;
    // Runs wake on the worker's thread once it ends, or here and now when it has ended
    // already; replaces an earlier wake. For a waiter that sleeps in an event loop: wake only
    // posts it a word, it must not wait for anything.
    void OnEnd(std::function<void()> wake);

    // The worker's last act.
    void End();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    bool done_ = false;
    std::function<void()> wake_;
};

// One job on a thread of its own, started by the constructor: job(stop) with the thread's
// stop token, its end told by End(), its result taken by Take(). Letting it go asks the job
// to stop and joins the thread, so nothing of the job outlives it.
template <typename TResult>
class TWorkerThread {
public:
    // Raises std::system_error, having run nothing, when no thread can be made.
    template <typename Job>
    explicit TWorkerThread(Job job)
        : thread_(StartWorkerThread([this, job = std::move(job)](std::stop_token stop) mutable {
              try {
                  if constexpr (std::is_void_v<TResult>)
                      job(stop);
                  else
                      result_.emplace(job(stop));
              } catch (...) {
                  failure_ = std::current_exception();
              }
              end_.End();
          }))
    {
    }
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

    TWorkerEnd& End() { return end_; }
    // Waits for the end and joins the thread; returns what the job returned, or rethrows
    // what it threw. Once.
    TResult Take()
    {
        end_.Wait();
        thread_.join();
        if (failure_)
            std::rethrow_exception(failure_);
        if constexpr (!std::is_void_v<TResult>)
            return std::move(*result_);
    }

private:
    std::conditional_t<std::is_void_v<TResult>, bool, std::optional<TResult>> result_{};
    std::exception_ptr failure_;
    TWorkerEnd end_;
    // Last: started once the rest is there, and joined before any of it goes.
    std::jthread thread_;
};

// Runs job(stop) on a thread of its own and wait(end) meanwhile on this thread, which must
// return once end has ended; joins the thread and returns what job returned, or rethrows
// what it threw. Raises std::system_error, having run nothing, when no thread can be made.
template <typename Job, typename Wait>
auto RunOnWorkerThread(Job&& job, std::stop_token stop, Wait&& wait)
{
    using TResult = std::invoke_result_t<Job&, std::stop_token>;
    TWorkerThread<TResult> worker([&job, stop](std::stop_token) { return job(stop); });
    wait(worker.End());
    return worker.Take();
}

} // namespace zpack
