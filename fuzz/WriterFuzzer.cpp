// The ZIP writer: random item sets (files, in-memory data, folder entries) with random
// names, levels and contents, written into memory and read back by the core's TZipReader,
// which checks every local header against its central one and every entry's CRC-32 and
// sizes. What was added is the reference: names, data and flags are compared with it, and
// each CRC-32 with zlib's, which shares no code with the writer's and the reader's.
#include "platform/CodePage.h"
#include "platform/MemoryStream.h"
#include "zip/ZipReader.h"
#include "zip/ZipWriter.h"

#include <zlib.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace zpack;

namespace {

// A folder of this process for the source files, made once under $TMPDIR (run-fuzzers
// points it into the build folder and empties it afterwards).
const std::string& Folder()
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zpack-fuzz-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr)
            std::abort();
        return templ + "/";
    }();
    return folder;
}

// One file whose data every in-memory item replaces, so that those items cost no file write.
const std::string& Placeholder()
{
    static const std::string path = [] {
        const std::string file = Folder() + "placeholder";
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "placeholder";
        if (!out)
            std::abort();
        return file;
    }();
    return path;
}

void WriteSource(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        std::abort();
}

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// Names from bytes the provider gives, over an alphabet with separators, Cyrillic, characters
// CP866 lacks and ZIP-hostile ones. Never ends with a separator: that would make a folder.
std::string ConsumeName(FuzzedDataProvider& input)
{
    static const std::vector<std::string> kPieces = {"a", "Z", "0", ".", " ",  "/", "\\", "я", "Ё",    "№",   "€",
                                                     "™", "?", "*", ":", "\"", "<", "%",  "=", "\x01", "\xff"};
    std::string name;
    const int length = input.ConsumeIntegralInRange(0, 24);
    for (int i = 0; i < length; ++i)
        name += kPieces[input.ConsumeIntegralInRange<std::size_t>(0, kPieces.size() - 1)];
    while (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();
    return name;
}

std::string ConsumeContent(FuzzedDataProvider& input)
{
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 200000);
    std::string seed = input.ConsumeRandomLengthString(512);
    if (seed.empty())
        seed = std::string(1, '\0');
    // Repeats of a random seed: compressible or not, short or over several blocks. Doubled
    // rather than appended seed by seed, which took a tenth of every run.
    std::string content = seed;
    content.reserve(std::max(length, seed.size()));
    while (content.size() < length)
        content.append(content, 0, std::min(content.size(), length - content.size()));
    content.resize(length);
    return content;
}

struct TExpectedEntry {
    std::string Name; // as stored
    bool Folder = false;
    std::string Data;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    TZipWriter writer;
    writer.UseUtf8Names = input.ConsumeBool();
    std::vector<TExpectedEntry> expected;

    const int count = input.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < count; ++i) {
        writer.CompressionLevel = static_cast<TZipCompressionLevel>(input.ConsumeIntegralInRange(0, 3));
        const int kind = input.ConsumeIntegralInRange(0, 2);
        std::string name = ConsumeName(input);
        const std::string file = Folder() + "f" + std::to_string(i);
        TExpectedEntry entry;
        if (kind == 2) {
            if (name.empty())
                continue; // a folder entry needs a name
            Check(writer.AddFolderEntry(name, WIN32_FILE_ATTRIBUTE_DATA{}) == writer.ItemCount() - 1,
                  "folder entry added");
            std::replace(name.begin(), name.end(), '\\', '/');
            entry.Name = name + "/";
            entry.Folder = true;
        } else {
            const std::string content = ConsumeContent(input);
            // In-memory data replaces what the file holds, unless it is empty.
            const bool inMemory = kind == 1 && !content.empty();
            if (!inMemory)
                WriteSource(file, content);
            const std::int32_t index = writer.AddSourceFile(inMemory ? Placeholder() : file, name);
            Check(index == writer.ItemCount() - 1, "file item added");
            if (kind == 1) {
                TMemoryStream replacement;
                replacement.WriteBuffer(content.data(), static_cast<std::int32_t>(content.size()));
                writer.Items(index).ReplaceData(replacement);
            }
            std::replace(name.begin(), name.end(), '\\', '/');
            // An empty archive name stands for the source file's own name.
            entry.Name = name.empty() ? (inMemory ? std::string("placeholder") : "f" + std::to_string(i)) : name;
            entry.Data = content;
        }
        if (!writer.UseUtf8Names)
            entry.Name = AnsiToOem(entry.Name);
        expected.push_back(entry);
    }

    TMemoryStream archive;
    const TArchiveBuildResult result = writer.WriteArchive(archive);
    if (expected.empty()) {
        Check(result == TArchiveBuildResult::abrFailed, "no items: abrFailed");
        return 0;
    }
    Check(result == TArchiveBuildResult::abrDone, "abrDone");

    archive.SetPosition(0);
    try {
        TZipReader reader(archive);
        const auto& entries = reader.Entries();
        Check(entries.size() == expected.size(), "entry count");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Check(entries[i].RawName == expected[i].Name, "entry name");
            Check(entries[i].Utf8Name() == writer.UseUtf8Names, "UTF-8 flag");
            Check(reader.ReadEntryToString(i, expected[i].Data.size()) == expected[i].Data, "entry data");
            const auto crc = static_cast<std::uint32_t>(crc32_z(
                0, reinterpret_cast<const Bytef*>(expected[i].Data.data()), expected[i].Data.size()));
            Check(entries[i].Crc32 == crc, "CRC-32 as zlib computes it");
            if (expected[i].Folder)
                Check(entries[i].CompressedSize == 0 && entries[i].Crc32 == 0, "folder entry without data");
        }
    } catch (const EZipReader& error) {
        // Data that holds an end record of its own, with a comment reaching the archive's end,
        // makes the archive mean two things to different readers whoever writes it: the reader
        // refuses it, and so does the check before a package is saved. Not the writer's fault.
        const std::string_view signature("PK\5\6", 4);
        const bool rivalInData = std::any_of(expected.begin(), expected.end(), [&](const TExpectedEntry& e) {
            return e.Data.find(signature) != std::string::npos;
        });
        if (rivalInData && std::string_view(error.what()).find("лежит в комментарии другой записи конца каталога") !=
                               std::string_view::npos)
            return 0;
        std::fprintf(stderr, "archive not readable: %s\n", error.what());
        std::abort();
    }
    return 0;
}
