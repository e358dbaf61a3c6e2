// The same beat as a window test's heartbeat, on a plain thread outside any event loop: what
// it misses is the machine's doing (other programs on the cores), not the window's.
#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace zpack::test {

// Beats from construction until Stop() or destruction.
class TPlainBeat {
public:
    explicit TPlainBeat(int beatMs) : beatMs_(beatMs), thread_([this] { Run(); }) {}
    ~TPlainBeat() { Stop(); }
    TPlainBeat(const TPlainBeat&) = delete;
    TPlainBeat& operator=(const TPlainBeat&) = delete;

    // Stops the beat and returns its longest gap, in milliseconds.
    qint64 Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return maxGap_;
    }

    // The longest gap the window's beat may show once stopped: maxGapMs on a quiet machine. On
    // a loaded one both beats wait for a core alike; the window may then lag the plain thread's
    // worst wait by no more than the same maxGapMs.
    qint64 AllowedGap(qint64 maxGapMs) const { return std::max(maxGapMs, maxGap_ + maxGapMs - beatMs_); }

private:
    void Run()
    {
        QElapsedTimer clock;
        clock.start();
        qint64 previous = 0;
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(beatMs_));
            const qint64 now = clock.elapsed();
            maxGap_ = std::max(maxGap_, now - previous);
            previous = now;
        }
    }

    int beatMs_;
    std::atomic_bool stop_ = false;
    qint64 maxGap_ = 0;
    std::thread thread_; // last: it starts once the members above exist
};

} // namespace zpack::test
