// Archives for the reader's tests: built in memory by the writer from files of a test folder,
// with fixed attributes so that every offset is the same from run to run.
#pragma once

#include "platform/MemoryStream.h"
#include "support/TestSupport.h"
#include "zip/ZipReader.h"
#include "zip/ZipWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zpack::test {

struct TSourceFile {
    std::string Name; // archive name, UTF-8
    std::string Content;
    TZipCompressionLevel Level = TZipCompressionLevel::zclNormal;
    std::uint64_t CreationTicks = 0; // 0: no NTFS block
};

// Writes each source into dir and packs them, in order, into an archive in memory.
std::string BuildArchive(const TTestDir& dir, const std::vector<TSourceFile>& sources, bool utf8Names = false);

// A memory stream holding bytes, positioned at 0.
std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes);

// Little-endian patches of an archive's bytes.
void Put16(std::string& bytes, std::uint64_t at, std::uint16_t value);
void Put32(std::string& bytes, std::uint64_t at, std::uint32_t value);

struct TReadBack {
    std::string Name;
    std::string Data;
};

// Every entry of the archive in bytes, read through TZipReader (raises its errors).
std::vector<TReadBack> ReadAll(const std::string& bytes);

} // namespace zpack::test
