// Helpers of the hash tests.
#pragma once

#include "hash/HashEngine.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace zpack::test {

using TSha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of data fed in one final HashBuf call, as lowercase hexadecimal text.
inline std::string Sha256Hex(const std::string& data)
{
    TSha256Digest digest{};
    TSHA256Hash hash;
    hash.Init(digest.data());
    hash.HashBuf(data.data(), static_cast<std::int32_t>(data.size()), true);
    return SHA256DigestToHex(digest.data());
}

// Reproducible pseudo-random bytes.
inline std::string RandomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 engine(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(engine() & 0xff);
    return bytes;
}

} // namespace zpack::test
