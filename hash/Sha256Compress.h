// The SHA-256 compression function behind TSHA256Hash.
//
// The hash calls the compression through one function pointer chosen on first use, so
// machine-specific variants sit beside the portable one without touching the framework.
// Every variant gives the same state for the same input; they differ only in speed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zpack {

// Compresses blockCount 64-byte blocks at data into the eight state words (host order).
// blockCount may be 0; data needs no alignment.
using TSha256CompressFn = void (*)(std::uint32_t* state, const std::uint8_t* data, std::size_t blockCount);

// Plain C++ for any machine.
void Sha256CompressPortable(std::uint32_t* state, const std::uint8_t* data, std::size_t blockCount);
// The message schedule of two blocks at a time in AVX2 registers and the rounds in scalar
// BMI2 code. Call it only where CpuHasAvx2Bmi2() is true: elsewhere it faults.
void Sha256CompressAvx2(std::uint32_t* state, const std::uint8_t* data, std::size_t blockCount);
// The processor's SHA-256 instructions. Call it only where CpuHasShaExtensions() is true.
void Sha256CompressShaNi(std::uint32_t* state, const std::uint8_t* data, std::size_t blockCount);

// Whether this processor (and the operating system's saved register state) runs the variants.
bool CpuHasAvx2Bmi2();
bool CpuHasShaExtensions();

// One built-in variant, for tests and benchmarks that compare them.
struct TSha256Variant {
    const char* Name; // "portable", "avx2", "shani"
    TSha256CompressFn Compress;
    bool Supported; // runs on this machine
};

// Every built-in variant, the portable one first.
std::array<TSha256Variant, 3> Sha256Variants();

// The variant in use on this machine: the fastest supported one, chosen once, then constant.
TSha256CompressFn Sha256Compress();

} // namespace zpack
