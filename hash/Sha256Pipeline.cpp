#include "hash/Sha256Pipeline.h"

#include <algorithm>

namespace zpack {

TSHA256Pipeline::TSHA256Pipeline(bool sideBySide)
{
    if (!sideBySide)
        return;
    for (auto& slot : slots_)
        slot = std::make_unique_for_overwrite<std::uint8_t[]>(kSlotSize);
    pool_.emplace(1, kSlots, [this] {
        return [this](std::size_t slot) { digest_.Update(slots_[slot].get(), sizes_[slot]); };
    });
    // No thread: Update() hashes on the caller's, without the copy into a slot.
    if (pool_->ThreadCount() == 0)
        pool_.reset();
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
    if (!pool_) {
        digest_.Update(data, count);
        return;
    }
    while (count > 0) {
        if (filling_ == kSlotSize)
            HandOver();
        const std::size_t taken = std::min(count, kSlotSize - filling_);
        std::copy_n(data, taken, slots_[pool_->FillingSlot()].get() + filling_);
        filling_ += taken;
        data += taken;
        count -= taken;
    }
}

std::string TSHA256Pipeline::FinishUpperHex()
{
    if (pool_ && filling_ > 0) {
        // A message that fits in one slot is the caller's to hash: handing it over and waiting
        // costs more than the hashing.
        if (handedOver_)
            HandOver();
        else
            digest_.Update(slots_[pool_->FillingSlot()].get(), filling_);
        filling_ = 0;
    }
    WaitHashed();
    return digest_.FinishUpperHex();
}

void TSHA256Pipeline::HandOver()
{
    sizes_[pool_->FillingSlot()] = filling_;
    pool_->Submit();
    handedOver_ = true;
    filling_ = 0;
    // The slot to fill next must be hashed first.
    if (pool_->Full()) {
        pool_->WaitOldest();
        pool_->ReleaseOldest();
    }
}

void TSHA256Pipeline::WaitHashed()
{
    if (!pool_)
        return;
    while (!pool_->Empty()) {
        pool_->WaitOldest();
        pool_->ReleaseOldest();
    }
}

} // namespace zpack
