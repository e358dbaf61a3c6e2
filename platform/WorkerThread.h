// The one way the build command puts work on another thread: the archive build with its
// check, and the save of the package to the chosen path.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace zpack {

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

// Test seam: runs just before each worker thread is started; a std::system_error thrown
// from it acts out a system that makes no more threads.
inline std::function<void()> OnStartWorkerThread;

// Runs job(stop) on a thread of its own, wait(end) meanwhile on this thread, which must
// return once end has ended; joins the thread and returns what job returned, or rethrows
// what it threw. Raises std::system_error, having run nothing, when no thread can be made.
template <typename Job, typename Wait>
auto RunOnWorkerThread(Job&& job, std::stop_token stop, Wait&& wait)
{
    using TResult = std::invoke_result_t<Job&, std::stop_token>;
    std::conditional_t<std::is_void_v<TResult>, bool, std::optional<TResult>> result{};
    std::exception_ptr failure;
    TWorkerEnd end;
    const auto body = [&] {
        try {
            if constexpr (std::is_void_v<TResult>)
                job(stop);
            else
                result.emplace(job(stop));
        } catch (...) {
            failure = std::current_exception();
        }
        end.End();
    };
    if (OnStartWorkerThread)
        OnStartWorkerThread();
    {
        // Joined on every way out, also when wait throws; what the job left is read only
        // after the join.
        std::jthread thread(body);
        wait(end);
    }
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<TResult>)
        return std::move(*result);
}

} // namespace zpack
