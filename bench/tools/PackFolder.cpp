// zpack-bench-folder ARCHIVE FOLDER: packs every file below FOLDER with the writer's own
// folder walk (TZipWriter::AddSourceFolder) and its defaults, as the many-files case needs:
// zpack-cli takes single files only. ZPACK_THREADS sets the writer's DeflateThreads.
#include "platform/Environment.h"
#include "platform/Errors.h"
#include "zip/ZipWriter.h"

#include <cstdio>

using namespace zpack;

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zpack-bench-folder ARCHIVE FOLDER\n");
        return 2;
    }
    try {
        TZipWriter writer;
        writer.DeflateThreads = DeflateThreadsFromEnvironment();
        const std::int32_t added = writer.AddSourceFolder("", argv[2], "*", true);
        const TArchiveBuildResult result = writer.BuildArchive(argv[1]);
        if (result != TArchiveBuildResult::abrDone) {
            std::fprintf(stderr, "zpack-bench-folder: build ended with %s\n", ToString(result));
            return 1;
        }
        std::printf("%d files\n", added);
    } catch (const Exception& error) {
        std::fprintf(stderr, "zpack-bench-folder: %s: %s\n", error.ClassName(), error.what());
        return 1;
    }
    return 0;
}
