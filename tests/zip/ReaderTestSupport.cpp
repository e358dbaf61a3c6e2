/*
 * Packs in-memory sources through TZipWriter and reads archives back through TZipReader, with byte
 * patches to alter an archive in between. BuildArchive hands out the archive as a plain string,
 * Put16 and Put32 change it in place, and ReadAll wraps it in a stream again through StreamOf.
 */
#include "ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace zpack::test {

std::string BuildArchive(const TTestDir& dir, const std::vector<TSourceFile>& sources, bool utf8Names)
{
    TZipWriter writer;
    writer.UseUtf8Names = utf8Names;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const TSourceFile& source = sources[i];
        // Files on disk are named by index (source0, source1), so an archive name may repeat or
        // hold characters a path cannot.
        const std::string path = dir / ("source" + std::to_string(i));
        WriteFile(path, source.Content);
        WIN32_FILE_ATTRIBUTE_DATA attributes;
        attributes.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        // Fixed times, with the last access 10,000,000 ticks after the last write, keep the
        // current clock out of the archive.
        attributes.ftLastWriteTime = TFileTime::FromTicks(133000000000000000ULL);
        attributes.ftLastAccessTime = TFileTime::FromTicks(133000000010000000ULL);
        attributes.ftCreationTime = TFileTime::FromTicks(source.CreationTicks);
        attributes.nFileSizeLow = static_cast<std::uint32_t>(source.Content.size());
        writer.CompressionLevel = source.Level;
        // The writer must return the source's own index, which shows that entries keep the order
        // of sources.
        EXPECT_EQ(writer.AddSourceFileWithAttributes(path, attributes, source.Name), static_cast<std::int32_t>(i));
    }
    TMemoryStream archive;
    EXPECT_EQ(writer.WriteArchive(archive), TArchiveBuildResult::abrDone);
    return std::string(archive.Bytes().begin(), archive.Bytes().end());
}

std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes)
{
    auto stream = std::make_unique<TMemoryStream>();
    if (!bytes.empty())
        stream->WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

void Put16(std::string& bytes, std::uint64_t at, std::uint16_t value)
{
    // Low byte first: 0x1234 is stored as 34 12. An offset past the end throws std::out_of_range
    // instead of growing the string.
    bytes.at(at) = static_cast<char>(value);
    bytes.at(at + 1) = static_cast<char>(value >> 8);
}

void Put32(std::string& bytes, std::uint64_t at, std::uint32_t value)
{
    // Low half first: 0x12345678 becomes 78 56 34 12.
    Put16(bytes, at, static_cast<std::uint16_t>(value));
    Put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::vector<TReadBack> ReadAll(const std::string& bytes)
{
    // Declared before the reader that refers to it, so it is destroyed after it.
    const auto stream = StreamOf(bytes);
    TZipReader reader(*stream);
    std::vector<TReadBack> entries;
    for (const TZipReaderEntry& entry : reader.Entries()) {
        // The reference holds while ReadEntry fills it, since the vector grows again only in the
        // next round.
        TReadBack& back = entries.emplace_back();
        back.Name = entry.Name;
        reader.ReadEntry(entry.Index, [&back](const std::uint8_t* data, std::size_t count) {
            // Appending lets an entry's data arrive in one piece or several.
            back.Data.append(reinterpret_cast<const char*>(data), count);
        });
    }
    return entries;
}

} // namespace zpack::test
