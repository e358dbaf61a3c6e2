// SHA-256: each compression variant over 8 KiB pieces (the size HashFile reads), the
// hash object as the package build feeds it, and a whole file through HashFile.
#include "BenchData.h"
#include "hash/HashEngine.h"
#include "hash/Sha256Compress.h"
#include "platform/FileStream.h"
#include "platform/TempFolder.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace zpack::bench {
namespace {

// A multiple of the 64-byte SHA-256 block that also divides the buffer evenly: 1,048,576 / 8,192 =
// 128 pieces, so the loops leave no remainder.
constexpr std::size_t kPiece = 8192;
constexpr std::size_t kBufferBytes = 1 << 20;

void CompressVariant(benchmark::State& state, const TSha256Variant& variant)
{
    // Variants are registered whether or not the processor supports them, so an unsupported one is
    // reported as skipped here, before its code could run.
    if (!variant.Supported) {
        state.SkipWithError("this processor cannot run the variant");
        return;
    }
    const auto data = IncompressibleBytes(kBufferBytes, 1);
    // The state starts at zero and carries over from pass to pass. The result is no real digest,
    // but the work per block is the same.
    std::array<std::uint32_t, 8> words{};
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < kBufferBytes; offset += kPiece)
            variant.Compress(words.data(), data.data() + offset, kPiece / 64);
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

void HashBufPieces(benchmark::State& state)
{
    const auto data = IncompressibleBytes(kBufferBytes, 2);
    std::array<std::uint8_t, 32> digest{};
    TSHA256Hash hash;
    for (auto _ : state) {
        hash.Init(digest.data());
        // The strict comparison stops one piece early: 127 pieces go in as not last, and the 128th
        // goes in after the loop with the final flag set.
        for (std::size_t offset = 0; offset + kPiece < kBufferBytes; offset += kPiece)
            hash.HashBuf(data.data() + offset, kPiece, false);
        hash.HashBuf(data.data() + kBufferBytes - kPiece, kPiece, true);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

// A 64 MiB file in the temporary folder, read from the page cache after the first pass.
void HashFileWhole(benchmark::State& state)
{
    constexpr std::size_t kFileBytes = 64u << 20;
    const TTempFolder folder("zpack-bench-");
    const std::string path = folder.Path() + "scan.bin";
    {
        // This scope ends the stream and frees the 64 MiB buffer before the timed loop opens the
        // file by its path.
        const auto data = IncompressibleBytes(kFileBytes, 3);
        TFileStream file(path, TFileStream::TMode::fmCreate);
        file.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
    }
    std::array<std::uint8_t, 32> digest{};
    TSHA256Hash hash;
    for (auto _ : state) {
        hash.Init(digest.data());
        hash.HashFile(path);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

// Initialising this constant runs the registration before main, because the variants are known
// only at run time and the BENCHMARK macro needs a fixed function.
const bool kRegistered = [] {
    for (const TSha256Variant& variant : Sha256Variants()) {
        // The variant is captured by value, since the benchmark runs long after this loop and its
        // reference have gone.
        benchmark::RegisterBenchmark((std::string("Sha256Compress/") + variant.Name).c_str(),
                                     [variant](benchmark::State& state) { CompressVariant(state, variant); });
    }
    return true;
}();

BENCHMARK(HashBufPieces);
BENCHMARK(HashFileWhole)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zpack::bench
