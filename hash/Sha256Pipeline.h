// SHA-256 on a thread of its own: the caller hands over a piece and goes on reading the next
// (inflating it, checking its CRC-32) while this one is hashed, so that on two cores a check
// costs the longer of the two instead of their sum.
#pragma once

#include "hash/Sha256Incremental.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zpack {

// The interface of TSHA256Incremental. Update() copies the piece and returns at once unless
// two pieces are still waiting or being hashed. Without a thread to spare the hashing is
// done by the caller, with the same result.
class TSHA256Pipeline {
public:
    TSHA256Pipeline();
    // Drops what is queued and joins the thread.
    ~TSHA256Pipeline();
    TSHA256Pipeline(const TSHA256Pipeline&) = delete;
    TSHA256Pipeline& operator=(const TSHA256Pipeline&) = delete;

    void Restart();
    void Update(const std::uint8_t* data, std::size_t count);
    // Waits for the pieces handed over, then as TSHA256Incremental::FinishUpperHex().
    std::string FinishUpperHex();

private:
    void Work() noexcept;
    // Until every piece handed over is hashed: digest_ is then the caller's.
    void WaitHashed();

    TSHA256Incremental digest_;
    std::array<std::vector<std::uint8_t>, 2> pieces_;
    // Pieces handed over and pieces hashed, each growing by one; guarded by mutex_.
    std::uint64_t queued_ = 0;
    std::uint64_t hashed_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

} // namespace zpack
