// SHA-256 on a thread of its own: the caller hands over the pieces of a message and goes on
// reading the next (inflating it, checking its CRC-32) while they are hashed, so that on two
// cores a check costs the longer of the two instead of their sum.
#pragma once

#include "hash/Sha256Incremental.h"
#include "platform/JobPool.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zpack {

// The interface of TSHA256Incremental. Update() copies the piece into one of a few slots and
// returns at once unless every slot is still waiting or being hashed; a full slot goes to the
// pool's one worker, which hashes the slots strictly in turn. A message that fits in one slot
// is hashed by the caller when it ends, without waking the worker: a package of many small
// entries costs no hand-over per entry. Without a worker (sideBySide false, or no thread to
// be had) the caller hashes everything, with the same result.
class TSHA256Pipeline {
public:
    explicit TSHA256Pipeline(bool sideBySide = true);
    // Drops what is queued and joins the worker.
    ~TSHA256Pipeline() = default;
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
    // Hands the slot being filled to the worker, and waits for the next one to be free.
    void HandOver();
    // Until every slot handed over is hashed: digest_ is then the caller's.
    void WaitHashed();

    TSHA256Incremental digest_;
    std::array<std::unique_ptr<std::uint8_t[]>, kSlots> slots_;
    std::array<std::size_t, kSlots> sizes_{};
    // Bytes in the slot being filled, slots_[pool_->FillingSlot()].
    std::size_t filling_ = 0;
    bool handedOver_ = false; // a slot of this message went to the worker
    // Last: its worker is joined before the slots and the digest go. Empty without a worker.
    std::optional<TJobPool> pool_;
};

} // namespace zpack
