#include "hash/Sha256Pipeline.h"

#include <algorithm>
#include <system_error>

namespace zpack {

TSHA256Pipeline::TSHA256Pipeline(bool sideBySide)
{
    if (!sideBySide)
        return;
    try {
        for (auto& slot : slots_)
            slot = std::make_unique_for_overwrite<std::uint8_t[]>(kSlotSize);
        thread_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        // No thread: Update() hashes on the caller's.
    }
}

TSHA256Pipeline::~TSHA256Pipeline()
{
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TSHA256Pipeline::Restart()
{
    WaitHashed();
    filling_ = 0;
    handedOver_ = false;
    digest_.Restart();
}

void TSHA256Pipeline::Update(const std::uint8_t* data, std::size_t count)
{
    if (!thread_.joinable()) {
        digest_.Update(data, count);
        return;
    }
    while (count > 0) {
        if (filling_ == kSlotSize)
            HandOver();
        const std::size_t taken = std::min(count, kSlotSize - filling_);
        std::copy_n(data, taken, slots_[queued_ % kSlots].get() + filling_);
        filling_ += taken;
        data += taken;
        count -= taken;
    }
}

std::string TSHA256Pipeline::FinishUpperHex()
{
    if (thread_.joinable() && filling_ > 0) {
        // A message that fits in one slot is the caller's to hash: handing it over and waiting
        // costs more than the hashing.
        if (handedOver_)
            HandOver();
        else
            digest_.Update(slots_[queued_ % kSlots].get(), filling_);
        filling_ = 0;
    }
    WaitHashed();
    return digest_.FinishUpperHex();
}

void TSHA256Pipeline::HandOver()
{
    std::unique_lock lock(mutex_);
    sizes_[queued_ % kSlots] = filling_;
    ++queued_;
    handedOver_ = true;
    filling_ = 0;
    lock.unlock();
    changed_.notify_all();
    lock.lock();
    // The slot to fill next must be hashed first.
    changed_.wait(lock, [&] { return queued_ - hashed_ < kSlots; });
}

void TSHA256Pipeline::WaitHashed()
{
    if (!thread_.joinable())
        return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return hashed_ == queued_; });
}

void TSHA256Pipeline::Work() noexcept
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || hashed_ < queued_; });
        if (stopping_)
            return;
        const std::size_t slot = hashed_ % kSlots;
        lock.unlock();
        digest_.Update(slots_[slot].get(), sizes_[slot]);
        lock.lock();
        ++hashed_;
        changed_.notify_all();
    }
}

} // namespace zpack
