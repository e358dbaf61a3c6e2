// SHA-256 on a thread of its own: the caller hands over the pieces of a message and goes on
// reading the next (inflating it, checking its CRC-32) while they are hashed, so that on two
// cores a check costs the longer of the two instead of their sum.
#pragma once

#include "hash/Sha256Incremental.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zpack {

// The interface of TSHA256Incremental. Update() copies the piece into one of a few slots and
// returns at once unless every slot is still waiting or being hashed; a full slot goes to the
// thread. A message that fits in one slot is hashed by the caller when it ends, without
// waking the thread: a package of many small entries costs no hand-over per entry. Without
// a thread (sideBySide false, or none to be had) the caller hashes everything, with the same
// result.
class TSHA256Pipeline {
public:
    explicit TSHA256Pipeline(bool sideBySide = true);
    // Drops what is queued and joins the thread.
    ~TSHA256Pipeline();
    TSHA256Pipeline(const TSHA256Pipeline&) = delete;
    TSHA256Pipeline& operator=(const TSHA256Pipeline&) = delete;

    void Restart();
    void Update(const std::uint8_t* data, std::size_t count);
    // Waits for the pieces handed over, then as TSHA256Incremental::FinishUpperHex().
    std::string FinishUpperHex();

    // Bytes of one slot, and the slots.
    static constexpr std::size_t kSlotSize = 512 * 1024;
    static constexpr std::size_t kSlots = 4;

private:
    // Hands the slot being filled to the thread, and waits for the next one to be free.
    void HandOver();
    void Work() noexcept;
    // Until every slot handed over is hashed: digest_ is then the caller's.
    void WaitHashed();

    TSHA256Incremental digest_;
    std::array<std::unique_ptr<std::uint8_t[]>, kSlots> slots_;
    std::array<std::size_t, kSlots> sizes_{};
    // Bytes in the slot being filled, slots_[queued_ % kSlots]; the caller's alone.
    std::size_t filling_ = 0;
    bool handedOver_ = false; // a slot of this message went to the thread
    // Slots handed over and slots hashed, each growing by one; guarded by mutex_.
    std::uint64_t queued_ = 0;
    std::uint64_t hashed_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

} // namespace zpack
