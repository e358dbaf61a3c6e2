#include "hash/Sha256Pipeline.h"

#include <system_error>

namespace zpack {

TSHA256Pipeline::TSHA256Pipeline()
{
    try {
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
    digest_.Restart();
}

void TSHA256Pipeline::Update(const std::uint8_t* data, std::size_t count)
{
    if (!thread_.joinable()) {
        digest_.Update(data, count);
        return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_ - hashed_ < pieces_.size(); });
    // The place after the one being hashed (if any): the worker does not touch it.
    std::vector<std::uint8_t>& piece = pieces_[queued_ % pieces_.size()];
    lock.unlock();
    piece.assign(data, data + count);
    lock.lock();
    ++queued_;
    lock.unlock();
    changed_.notify_all();
}

std::string TSHA256Pipeline::FinishUpperHex()
{
    WaitHashed();
    return digest_.FinishUpperHex();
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
        const std::vector<std::uint8_t>& piece = pieces_[hashed_ % pieces_.size()];
        lock.unlock();
        digest_.Update(piece.data(), piece.size());
        lock.lock();
        ++hashed_;
        changed_.notify_all();
    }
}

} // namespace zpack
