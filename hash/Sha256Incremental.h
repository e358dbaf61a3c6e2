// SHA-256 over bytes that arrive in pieces of any size: the hash unit takes whole 64-byte
// blocks until its last call, so the tail of each piece waits here for the next one.
#pragma once

#include "hash/HashEngine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zpack {

class TSHA256Incremental {
public:
    TSHA256Incremental() { Restart(); }

    // Starts a new message.
    void Restart();
    void Update(const std::uint8_t* data, std::size_t count);
    // Ends the message: 64 upper-case hexadecimal digits, as the manifest carries them.
    // Restart() before the next message.
    std::string FinishUpperHex();

private:
    TSHA256Hash hash_;
    std::array<std::uint8_t, 32> digest_{};
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingSize_ = 0;
};

} // namespace zpack
