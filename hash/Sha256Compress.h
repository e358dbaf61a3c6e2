// The SHA-256 compression function behind TSHA256Hash.
//
// The hash calls the compression through one function pointer chosen on first use, so
// a faster machine-specific variant can be added beside the portable one without
// touching the framework.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zpack {

// Compresses blockCount 64-byte blocks at data into the eight state words.
using TSha256CompressFn = void (*)(std::uint32_t* state, const std::uint8_t* data, std::size_t blockCount);

// Plain C++ for any machine.
void Sha256CompressPortable(std::uint32_t* state, const std::uint8_t* data, std::size_t blockCount);

// The variant in use on this machine; chosen once, then constant.
TSha256CompressFn Sha256Compress();

} // namespace zpack
