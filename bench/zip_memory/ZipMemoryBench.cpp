// Builds an archive from one 5 GiB sparse file of zeros with the writer's defaults, so that
// run.sh can read the process's peak resident memory. The writer streams every item, so
// the peak stays near that of an empty process whatever the entry's size.
#include "platform/TempFolder.h"
#include "zip/ZipWriter.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

namespace {

constexpr std::uint64_t kEntrySize = 5ULL << 30;

} // namespace

int main()
{
    using namespace zpack;
    try {
        TTempFolder folder("zpack-zip-memory-");
        const std::string source = folder.Path() + "zeros.bin";
        const std::string archive = folder.Path() + "bench.zip";
        std::ofstream(source, std::ios::binary).close();
        // Sparse: the file holds 5 GiB of zeros and occupies no disk blocks.
        std::filesystem::resize_file(source, kEntrySize);

        const auto start = std::chrono::steady_clock::now();
        TZipWriter writer;
        if (writer.AddSourceFile(source, "") < 0) {
            std::fprintf(stderr, "cannot add %s\n", source.c_str());
            return 1;
        }
        const TArchiveBuildResult result = writer.BuildArchive(archive);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("entry %llu bytes, archive %llu bytes, result %s, %.1f s\n",
                    static_cast<unsigned long long>(kEntrySize),
                    static_cast<unsigned long long>(std::filesystem::file_size(archive)), ToString(result),
                    elapsed.count());
        return result == TArchiveBuildResult::abrDone ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
