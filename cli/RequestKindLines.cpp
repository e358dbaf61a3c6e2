/*
 * Collects warning lines for request files whose content does not look like the expected kind,
 * either from files on disk before a build or from the entries of a finished package. Both paths
 * classify the content first and then let RequestKindWarningLine word it, where an empty line
 * means there is nothing to say.
 */
#include "cli/RequestKindLines.h"

#include "package/PackageAssembly.h"
#include "package/RequestKind.h"
#include "platform/FileStream.h"
#include "zip/ZipReader.h"

namespace zpack {

std::vector<std::string> RequestKindLines(const std::string& scanPath, const std::vector<std::string>& requestPaths)
{
    try {
        // Called only for its exception: a refused selection yields no lines here.
        ValidateSelections(scanPath, requestPaths);
    } catch (const EPackageError&) {
        return {};
    }
    std::vector<std::string> lines;
    for (const std::string& path : requestPaths) {
        if (std::string line = RequestKindWarningLine(path, RequestFileKind(path)); !line.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> PackageRequestKindLines(const std::string& packagePath, const TPackageCheck& check)
{
    std::vector<std::string> lines;
    if (!check.Readable)
        return lines;
    try {
        TFileStream package(packagePath, TFileStream::TMode::fmOpenRead);
        TZipReader reader(package);
        // The check's entries are the directory's, in its order.
        for (std::size_t index = 0; index < check.Entries.size() && index < reader.Entries().size(); ++index) {
            const TPackageEntryReport& entry = check.Entries[index];
            // The declared size is tested before reading, so an oversized entry is never unpacked
            // into memory.
            if (entry.Role != TManifestRole::mrRequest || entry.Size > kMaxRequestNoteSize)
                continue;
            // Caught per entry, so one damaged entry does not cost the lines of those after it.
            try {
                const TRequestKind kind = RequestDataKind(reader.ReadEntryToString(index, kMaxRequestNoteSize));
                if (std::string line = RequestKindWarningLine(entry.Name, kind); !line.empty())
                    lines.push_back(std::move(line));
            } catch (const Exception&) {
                // A damaged entry has its finding already.
            }
        }
    } catch (const Exception&) {
        // A package that does not read has its verdict already.
    }
    return lines;
}

} // namespace zpack
