// The writer's memory per entry: adds 100,000 small files under distinct names, builds the
// archive, and reports the heap the writer holds per entry after adding (its items) and
// after the build (items and the central directory's bookkeeping), in total and beyond the
// bytes of the entry's names (its archive name and its source path), and the process's
// peak resident memory. The entry count can be given as the first argument.
#include "platform/TempFolder.h"
#include "zip/ZipWriter.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

namespace {

constexpr std::int32_t kDefaultEntries = 100000;

// Small blocks in the heap's arenas plus the large ones malloc maps on their own.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zpack;
    const std::int32_t entries = argc > 1 ? std::atoi(argv[1]) : kDefaultEntries;
    if (entries <= 0) {
        std::fprintf(stderr, "usage: %s [entries]\n", argv[0]);
        return 2;
    }
    try {
        TTempFolder folder("zpack-zip-entries-");
        const std::string source = folder.Path() + "request-file.xls";
        std::ofstream(source, std::ios::binary) << "a small request";
        const std::string archive = folder.Path() + "bench.zip";

        const std::size_t baseline = HeapInUse();
        std::uint64_t nameBytes = 0;
        {
            TZipWriter writer;
            const std::size_t empty = HeapInUse();
            char name[64];
            for (std::int32_t i = 0; i < entries; ++i) {
                std::snprintf(name, sizeof name, "requests/%03d/request-%06d.xls", i / 1000, i);
                if (writer.AddSourceFile(source, name) < 0) {
                    std::fprintf(stderr, "cannot add %s\n", source.c_str());
                    return 1;
                }
                nameBytes += writer.Items(i).ArchiveName().size() + writer.Items(i).SourcePath().size();
            }
            const std::size_t added = HeapInUse();
            const TArchiveBuildResult result = writer.BuildArchive(archive);
            const std::size_t built = HeapInUse();

            const double n = entries;
            const double names = static_cast<double>(nameBytes) / n;
            const double perAdded = static_cast<double>(added - empty) / n;
            const double perBuilt = static_cast<double>(built - empty) / n;
            std::printf("entries %d, result %s, empty writer %zu bytes\n", entries, ToString(result),
                        empty - baseline);
            std::printf("names (archive name + source path): %.1f bytes per entry\n", names);
            std::printf("after adding: %.1f bytes per entry, %.1f beyond the names\n", perAdded, perAdded - names);
            std::printf("after the build: %.1f bytes per entry, %.1f beyond the names (%.1f MiB in all)\n", perBuilt,
                        perBuilt - names, static_cast<double>(built - empty) / (1 << 20));
            std::printf("peak resident memory: %ld KiB\n", PeakResidentKiB());
            if (result != TArchiveBuildResult::abrDone)
                return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
