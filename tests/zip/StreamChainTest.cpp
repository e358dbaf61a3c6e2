// The chain that writes one deflated item into an archive: a source file read through the
// CRC stream, compressed into the item adapter over the archive stream.
#include "zip/ZipCrc32.h"
#include "zip/ZipStream.h"
#include "zip/ZipZLib.h"

#include "platform/FileStream.h"
#include "support/TestSupport.h"
#include "support/ZipStreamsSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace zpack {
namespace {

using test::TBytes;

constexpr std::int32_t kBlock = TCustomZStream::kBufferSize;

struct TChainCase {
    const char* name;
    std::size_t randomSize;  // random bytes first
    std::size_t textSize;    // then compressible ones
    friend std::ostream& operator<<(std::ostream& out, const TChainCase& c) { return out << c.name; }
};

// Framed as a gzip member (header, raw deflate, CRC-32 and size), the archive is checked by
// gzip's own inflate and CRC, which share no code with zlib.
class DeflateChain : public ::testing::TestWithParam<TChainCase> {};

TEST_P(DeflateChain, GzipFramedOutputChecksOutWithGzipAndPython)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    test::TTestDir dir;
    TBytes input = test::RandomBytes(GetParam().randomSize, 50);
    const TBytes text = test::CompressibleBytes(GetParam().textSize, 51);
    input.insert(input.end(), text.begin(), text.end());
    test::WriteFile(dir / "source.bin", input);

    TMemoryStream archive;
    const TBytes gzipHeader = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x03};
    archive.WriteBuffer(gzipHeader.data(), static_cast<std::int32_t>(gzipHeader.size()));
    std::uint32_t crc = 0;
    int progress = 0;
    {
        TFileStream source(dir / "source.bin", TFileStream::TMode::fmOpenRead);
        TZipItemStream item(archive, static_cast<std::int64_t>(input.size()));
        TZCompressionStream compressor(item, 2, -15, 8, 0);
        compressor.OnProgress = [&](TCustomZStream&) { ++progress; };
        TZipCRC32Stream crcStream(source);
        EXPECT_EQ(compressor.CopyFrom(crcStream, 0), static_cast<std::int64_t>(input.size()));
        crc = crcStream.CRC32();
        // Whole blocks went through the adapter during the copy, one progress call each.
        EXPECT_EQ(archive.Size() - static_cast<std::int64_t>(gzipHeader.size()),
                  static_cast<std::int64_t>(progress) * kBlock);
        compressor.Finish();
        EXPECT_EQ(item.Position(), archive.Size() - static_cast<std::int64_t>(gzipHeader.size()));
    }
    if (input.empty()) {
        EXPECT_EQ(test::StreamBytes(archive, gzipHeader.size()), TBytes({0x03, 0x00}));
        EXPECT_EQ(crc, 0u);
    }
    const TBytes deflated = test::StreamBytes(archive, gzipHeader.size());
    test::WriteFile(dir / "data.deflate", deflated);
    const auto size = static_cast<std::uint32_t>(input.size());
    for (const std::uint32_t value : {crc, size})
        for (int shift = 0; shift < 32; shift += 8) {
            const auto byte = static_cast<std::uint8_t>(value >> shift);
            archive.WriteBuffer(&byte, 1);
        }
    test::WriteFile(dir / "data.gz", archive.Bytes());

    EXPECT_EQ(test::RunCommand("gzip -t " + test::ShellQuote(dir / "data.gz")), 0);
    std::string out;
    ASSERT_EQ(test::RunCommand("gzip -dc " + test::ShellQuote(dir / "data.gz") + " | sha256sum", &out, false), 0);
    EXPECT_EQ(out.substr(0, 64), test::Sha256Sum(dir / "source.bin"));
    EXPECT_TRUE(test::PythonInflatesTo(dir / "data.deflate", dir / "source.bin"));
}

constexpr TChainCase kChainData[] = {
    {"empty", 0, 0},
    {"oneByte", 1, 0},
    {"randomThenText", 1 << 20, 2 << 20},
};

INSTANTIATE_TEST_SUITE_P(Sources, DeflateChain, ::testing::ValuesIn(kChainData),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zpack
