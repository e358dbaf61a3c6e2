// zpack-bench-corpus CASE FOLDER [N]: writes one benchmark case into FOLDER (created; files
// already there with the right size are kept, so a second run costs nothing). The bytes
// depend only on the case and N, never on the machine or the run.
//
//   package        scan.pdf (64 MiB, incompressible) and request_01..20.xls (~300 KiB each)
//   text           text.txt (256 MiB of prose) and request_01.xls
//   scan N         scan.pdf of N MiB and request_01.xls (the scale in bytes)
//   many N         files/NNN/file_NNNNNN.txt: N files of 1-8 KiB, 1,000 per sub-folder
//   requests N     request_01..N.xls alone (beside a scan made otherwise: bench/tools/make-scan-pdf)
//   huge           scan.pdf of 4.5 GiB and request_01.xls (on demand only)
#include "BenchData.h"
#include "platform/Errors.h"
#include "platform/FileStream.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace zpack;
using namespace zpack::bench;

namespace {

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kChunk = 4 * kMiB;

// Writes size bytes made by fill, chunk by chunk, unless the file already has that size.
void WriteGenerated(const std::string& path, std::uint64_t size, std::uint64_t seed,
                    const std::function<void(std::uint8_t*, std::size_t, TSplitMix64&)>& fill)
{
    std::error_code error;
    if (std::filesystem::file_size(path, error) == size && !error)
        return;
    TFileStream file(path, TFileStream::TMode::fmCreate);
    TSplitMix64 random(seed);
    std::vector<std::uint8_t> chunk(kChunk);
    for (std::uint64_t done = 0; done < size;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - done));
        fill(chunk.data(), count, random);
        file.WriteBuffer(chunk.data(), static_cast<std::int32_t>(count));
        done += count;
    }
    file.Close();
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::error_code error;
    if (std::filesystem::file_size(path, error) == bytes.size() && !error)
        return;
    TFileStream file(path, TFileStream::TMode::fmCreate);
    file.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    file.Close();
}

// A scanned document: a PDF header, then image data that does not compress.
void WriteScan(const std::string& folder, std::uint64_t size)
{
    WriteGenerated(folder + "/scan.pdf", size, 1, [first = true](std::uint8_t* out, std::size_t count,
                                                                TSplitMix64& random) mutable {
        FillIncompressible(out, count, random);
        if (first) {
            static constexpr char kHeader[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
            std::copy(kHeader, kHeader + sizeof kHeader - 1, out);
            first = false;
        }
    });
}

void WriteRequests(const std::string& folder, int count)
{
    for (int i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/request_%02d.xls", i);
        // 280..320 KiB, each file its own.
        const std::size_t size = 280 * 1024 + static_cast<std::size_t>((i * 7919) % 40) * 1024;
        WriteBytes(folder + name, SpreadsheetBytes(size, 100 + static_cast<std::uint64_t>(i)));
    }
}

void WriteMany(const std::string& folder, int count)
{
    TSplitMix64 sizes(77);
    for (int i = 0; i < count; ++i) {
        char sub[16];
        std::snprintf(sub, sizeof sub, "/files/%03d", i / 1000);
        const std::string subFolder = folder + sub;
        if (i % 1000 == 0)
            std::filesystem::create_directories(subFolder);
        char name[32];
        std::snprintf(name, sizeof name, "/file_%06d.txt", i);
        const std::size_t size = 1024 + sizes.Below(7 * 1024 + 1);
        WriteBytes(subFolder + name, TextBytes(size, 1000 + static_cast<std::uint64_t>(i)));
    }
}

int Usage()
{
    std::fprintf(stderr, "usage: zpack-bench-corpus package|text|huge FOLDER | scan MIB FOLDER | many N FOLDER | "
                         "requests N FOLDER\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return Usage();
    const std::string kind = argv[1];
    const bool counted = kind == "scan" || kind == "many" || kind == "requests";
    if (argc != (counted ? 4 : 3))
        return Usage();
    const std::string folder = argv[argc - 1];
    const long n = counted ? std::strtol(argv[2], nullptr, 10) : 0;
    try {
        std::filesystem::create_directories(folder);
        if (kind == "package") {
            WriteScan(folder, 64 * kMiB);
            WriteRequests(folder, 20);
        } else if (kind == "text") {
            WriteGenerated(folder + "/text.txt", 256 * kMiB, 2, FillText);
            WriteRequests(folder, 1);
        } else if (kind == "scan" && n > 0) {
            WriteScan(folder, static_cast<std::uint64_t>(n) * kMiB);
            WriteRequests(folder, 1);
        } else if (kind == "requests" && n > 0 && n <= 99) {
            WriteRequests(folder, static_cast<int>(n));
        } else if (kind == "many" && n > 0) {
            WriteMany(folder, static_cast<int>(n));
        } else if (kind == "huge") {
            WriteScan(folder, 4608 * kMiB);
            WriteRequests(folder, 1);
        } else {
            return Usage();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zpack-bench-corpus: %s\n", error.what());
        return 1;
    }
    return 0;
}
