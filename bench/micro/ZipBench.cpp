// The writer's data paths against zlib called directly on the same bytes: CRC-32, the
// deflate chain (CRC adapter, compression stream, item adapter), the stored copy, and the
// encoding of the records around each item.
#include "BenchData.h"
#include "platform/MemoryStream.h"
#include "zip/ZipCrc32.h"
#include "zip/ZipDataPaths.h"
#include "zip/ZipRecords.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <vector>

namespace zpack::bench {
namespace {

constexpr std::size_t kCrcBytes = 1 << 20;
constexpr std::size_t kDeflateBytes = 4 << 20;
// The chunk the deflate chain hands to the compressor, and its output buffer.
constexpr std::size_t kInputChunk = 61440;
constexpr std::size_t kOutputBuffer = 65536;

// Takes every write and keeps only the count: the archive file's cost is not measured here.
class TNullStream : public TStream {
public:
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    std::int32_t Write(const void*, std::int32_t count) override
    {
        position_ += count;
        size_ = std::max(size_, position_);
        return count;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override
    {
        switch (origin) {
        case TSeekOrigin::soBeginning: position_ = offset; break;
        case TSeekOrigin::soCurrent: position_ += offset; break;
        case TSeekOrigin::soEnd: position_ = size_ + offset; break;
        }
        return position_;
    }
    std::int64_t Size() override { return size_; }

private:
    std::int64_t position_ = 0;
    std::int64_t size_ = 0;
};

class TNoProgress : public TItemProgressSink {
public:
    void SetProgressStream(TStream*) override {}
    void RaiseItemProgress(TItemProgressStage) override {}
};

enum class TKind { Incompressible, Text };

const std::vector<std::uint8_t>& Data(TKind kind)
{
    static const auto incompressible = IncompressibleBytes(kDeflateBytes, 11);
    static const auto text = TextBytes(kDeflateBytes, 12);
    return kind == TKind::Incompressible ? incompressible : text;
}

// ---- CRC-32 ----------------------------------------------------------------------------

void Crc32Ours(benchmark::State& state)
{
    const auto data = IncompressibleBytes(kCrcBytes, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(UpdateCRC32(0xFFFFFFFFu, data.data(), data.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCrcBytes));
}

void Crc32ZLib(benchmark::State& state)
{
    const auto data = IncompressibleBytes(kCrcBytes, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_z(0, data.data(), data.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCrcBytes));
}

// One lookup per byte: the plain table method, for scale.
void Crc32Bytewise(benchmark::State& state)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    const auto data = IncompressibleBytes(kCrcBytes, 4);
    for (auto _ : state) {
        std::uint32_t reg = 0xFFFFFFFFu;
        for (const std::uint8_t b : data)
            reg = table[(b ^ reg) & 0xFF] ^ (reg >> 8);
        benchmark::DoNotOptimize(reg);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCrcBytes));
}

// ---- Deflate ---------------------------------------------------------------------------

// zlib on its own with the writer's parameters and buffer sizes: raw deflate, window 15,
// memory level 8, default strategy and level, input in 61,440-byte chunks.
void DeflateZLibDirect(benchmark::State& state, TKind kind, bool withCrc)
{
    const auto& data = Data(kind);
    std::vector<std::uint8_t> out(kOutputBuffer);
    std::uint64_t compressed = 0;
    for (auto _ : state) {
        z_stream z{};
        int result = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        assert(result == Z_OK);
        uLong crc = 0;
        compressed = 0;
        for (std::size_t offset = 0; offset < data.size(); offset += kInputChunk) {
            const std::size_t chunk = std::min(kInputChunk, data.size() - offset);
            if (withCrc)
                crc = crc32_z(crc, data.data() + offset, chunk);
            z.next_in = const_cast<Bytef*>(data.data() + offset);
            z.avail_in = static_cast<uInt>(chunk);
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, Z_NO_FLUSH);
                compressed += out.size() - z.avail_out;
            } while (z.avail_out == 0);
        }
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            result = deflate(&z, Z_FINISH);
            compressed += out.size() - z.avail_out;
        } while (result != Z_STREAM_END);
        deflateEnd(&z);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(compressed);
}

// The writer's deflate chain from an in-memory source into a sink, on the given number of
// threads: on one, the blocks of 512 KiB cost what priming and flushing each one adds to a
// single zlib stream (DeflateZLibDirect, what the chain was before it had blocks).
void DeflateChainOurs(benchmark::State& state, TKind kind, TZipCompressionLevel level, std::int32_t threads)
{
    const auto& data = Data(kind);
    TMemoryStream source;
    source.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
    TNoProgress progress;
    const TItemIdentity identity{0, "data.bin"};
    TItemDataSource item;
    item.Data = &source;
    std::int64_t compressed = 0;
    for (auto _ : state) {
        TNullStream archive;
        benchmark::DoNotOptimize(DeflateChain(item, archive, source.Size(), level, identity, progress, {}, threads));
        compressed = archive.Size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(compressed);
}

void StoredCopyOurs(benchmark::State& state)
{
    const auto& data = Data(TKind::Incompressible);
    TMemoryStream source;
    source.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
    TNoProgress progress;
    TItemDataSource item;
    item.Data = &source;
    for (auto _ : state) {
        TNullStream archive;
        benchmark::DoNotOptimize(StoredCopy(item, archive, TItemIdentity{0, "data.bin"}, progress));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// ---- Records ---------------------------------------------------------------------------

// The bytes written around one item: its local header, central header, NTFS and ZIP64
// blocks. Per item, so it weighs in the many-small-files case.
void RecordEncoding(benchmark::State& state)
{
    TCentralDirectoryFileHeaderEx record;
    record.Header.CentralFileHeaderSignature = 0x02014b50;
    record.Header.CompressionMethod = 8;
    record.Header.FileNameLength = 12;
    record.UncompressedSize = 5000;
    record.CompressedSize = 2100;
    record.RelativeOffsetOfLocalHeader = 123456;
    record.FileAttributes.ftCreationTime = {0x3c4d5e6f, 0x01d9a1b2};
    record.FileAttributes.ftLastWriteTime = {0x3c4d5e70, 0x01d9a1b2};
    record.FileAttributes.ftLastAccessTime = {0x3c4d5e71, 0x01d9a1b2};
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeLocalFileHeader(record));
        benchmark::DoNotOptimize(EncodeCentralFileHeader(record.Header));
        benchmark::DoNotOptimize(EncodeNtfsExtraBlock(record.FileAttributes));
        benchmark::DoNotOptimize(EncodeZip64ExtraBlock(record));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(Crc32Ours);
BENCHMARK(Crc32ZLib);
BENCHMARK(Crc32Bytewise);
BENCHMARK_CAPTURE(DeflateZLibDirect, incompressible, TKind::Incompressible, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DeflateZLibDirect, incompressible_crc, TKind::Incompressible, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DeflateChainOurs, incompressible, TKind::Incompressible, TZipCompressionLevel::zclNormal, 1)
    ->Unit(benchmark::kMillisecond);
// Two threads: wall-clock time, as the work is spread.
BENCHMARK_CAPTURE(DeflateChainOurs, incompressible_2threads, TKind::Incompressible, TZipCompressionLevel::zclNormal,
                  2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(DeflateZLibDirect, text, TKind::Text, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DeflateZLibDirect, text_crc, TKind::Text, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DeflateChainOurs, text, TKind::Text, TZipCompressionLevel::zclNormal, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DeflateChainOurs, text_2threads, TKind::Text, TZipCompressionLevel::zclNormal, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(StoredCopyOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordEncoding);

} // namespace
} // namespace zpack::bench
