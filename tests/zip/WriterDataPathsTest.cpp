// The two data paths on their own: bytes, CRC-32 and stages, checked against zlib's own
// inflate and crc32.
#include "platform/MemoryStream.h"
#include "support/TestSupport.h"
#include "support/ZipSupport.h"
#include "zip/ZipDataPaths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <ostream>

namespace zpack {
namespace {

using namespace test;

// Records the stages and whether the progress stream is set when each is raised.
class TRecordingSink : public TItemProgressSink {
public:
    // Copies the pointer only and does not own the stream. The tests compare it with the address
    // of the source, and with null after the call has returned.
    void SetProgressStream(TStream* stream) override { Stream = stream; }
    void RaiseItemProgress(TItemProgressStage stage) override
    {
        Stages.push_back(stage);
        // An empty std::function throws when it is called, so tests that set no handler depend on
        // this check. The stage is recorded before the handler runs, so a stage whose handler
        // throws still appears in Stages.
        if (OnStage)
            OnStage(stage);
    }

    TStream* Stream = nullptr;
    std::vector<TItemProgressStage> Stages;
    // Lets a test act in the middle of a copy: look at the sink, shrink the source or throw.
    std::function<void(TItemProgressStage)> OnStage;
};

std::string Bytes(const TMemoryStream& stream)
{
    return {stream.Bytes().begin(), stream.Bytes().end()};
}

std::uint32_t ZlibCrc(const std::string& data)
{
    // Starting from 0 makes an empty string give 0, the same value the copy of an empty source is
    // expected to return.
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// zlib's raw inflate of a whole buffer; fails the test unless the stream ends exactly.
std::string RawInflate(const std::string& compressed)
{
    z_stream stream{};
    // Negative window bits tell zlib to expect a bare deflate stream without zlib header or
    // checksum, with a window of up to 2^15 bytes. With a positive value the same data would be
    // rejected for its missing header.
    EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
    std::string out;
    std::string buffer(1 << 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int result = Z_OK;
    // Z_OK means progress was made but the stream has not ended, so the loop goes round with an
    // emptied buffer. A truncated stream finally gives Z_BUF_ERROR, which ends the loop and fails
    // the check below instead of looping forever.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the space left over, so the difference is what this round produced. The
        // last round usually fills only part of the buffer.
        out.append(buffer.data(), buffer.size() - stream.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u) << "nothing after the end of the deflate stream";
    inflateEnd(&stream);
    return out;
}

std::vector<TItemProgressStage> StoredStages(std::size_t blocks)
{
    // Builds the stage list of a successful copy: start, one ipsData for each block, done. With 0
    // blocks the list is just start and done.
    std::vector<TItemProgressStage> stages = {TItemProgressStage::ipsDataStart};
    stages.insert(stages.end(), blocks, TItemProgressStage::ipsData);
    stages.push_back(TItemProgressStage::ipsDataDone);
    return stages;
}

TEST(DataPaths, StoredCopyAppendsTheBytesAtThePositionInBlocksOf65535)
{
    // 131080 bytes make two full blocks of 65535 and a last one of 10, hence the three ipsData
    // stages expected below.
    const std::string data = RandomText(65535 * 2 + 10, 4);
    TMemoryStream source;
    source.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
    TMemoryStream archive;
    // Leaves the archive positioned at 4, so the copy has to continue after these bytes and not
    // overwrite them.
    archive.WriteBuffer("HEAD", 4);
    TRecordingSink sink;
    bool streamSetDuringCopy = false;
    // The flag is overwritten at every stage, so what is checked afterwards is its value at the
    // last one, ipsDataDone. The stream must therefore still be set when that stage is raised and
    // be cleared only later.
    sink.OnStage = [&](TItemProgressStage) { streamSetDuringCopy = sink.Stream == &source; };

    const std::uint32_t crc = StoredCopy({&source, ""}, archive, {0, "x"}, sink);
    EXPECT_EQ(crc, ZlibCrc(data));
    EXPECT_EQ(Bytes(archive), "HEAD" + data);
    EXPECT_EQ(sink.Stages, StoredStages(3));
    EXPECT_TRUE(streamSetDuringCopy);
    EXPECT_EQ(sink.Stream, nullptr) << "cleared once the source is done";

    TMemoryStream empty;
    TMemoryStream emptyArchive;
    TRecordingSink emptySink;
    // An empty source is a success and not an error: CRC 0, nothing written, and no ipsData
    // between start and done.
    EXPECT_EQ(StoredCopy({&empty, ""}, emptyArchive, {0, "e"}, emptySink), 0u);
    EXPECT_EQ(emptyArchive.Size(), 0);
    EXPECT_EQ(emptySink.Stages, StoredStages(0));
}

TEST(DataPaths, StoredCopyOfInMemoryDataReportsAMismatchUnwrapped)
{
    TMemoryStream source;
    const std::string data = RandomText(200000, 5);
    source.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
    TMemoryStream archive;
    TRecordingSink sink;
    // Cut to less than was read already: the count copied can no longer match.
    sink.OnStage = [&](TItemProgressStage stage) {
        // The first ipsData arrives after 65535 of the 200000 bytes. Cutting the source to 1000
        // then leaves nothing more to read, so the copy ends short. The size test keeps later
        // stages from cutting again.
        if (stage == TItemProgressStage::ipsData && source.Size() > 1000)
            source.SetSize(1000);
    };
    // The number and name passed in appear in the message. There is no second line naming an inner
    // exception, unlike the message for a file that cannot be opened.
    EXPECT_THROW_MSG(StoredCopy({&source, ""}, archive, {3, "данные.bin"}, sink), EZipWriterWrite,
                     "Ошибка записи данных элемента №3 \"данные.bin\".");
    EXPECT_EQ(sink.Stages, (std::vector<TItemProgressStage>{TItemProgressStage::ipsDataStart,
                                                            TItemProgressStage::ipsData,
                                                            TItemProgressStage::ipsDataFailed}));
}

struct TLevelCase {
    TZipCompressionLevel Level;
    std::size_t Size;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failing case, so it has to stay in the namespace of TLevelCase.
std::ostream& operator<<(std::ostream& out, const TLevelCase& c)
{
    return out << c.Level << " " << c.Size << " bytes";
}

class DeflateChainLevels : public ::testing::TestWithParam<TLevelCase> {};

TEST_P(DeflateChainLevels, RawInflateGivesTheSourceBack)
{
    const TLevelCase& c = GetParam();
    // The filler takes whatever the integer division leaves: size 1 gives no random text and a
    // single 'z', size 0 gives an empty string, and 300000 gives 150000 of both.
    std::string data = RandomText(c.Size / 2, 6);
    data += std::string(c.Size - data.size(), 'z'); // half noise, half runs
    TMemoryStream source;
    source.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
    TMemoryStream archive;
    archive.WriteBuffer("HEAD", 4);
    TRecordingSink sink;

    const std::uint32_t crc = DeflateChain({&source, ""}, archive, static_cast<std::int64_t>(data.size()), c.Level,
                                           {0, "x"}, sink);
    EXPECT_EQ(crc, ZlibCrc(data));
    const std::string bytes = Bytes(archive);
    // Has to be a fatal check: with fewer than four bytes, substr(4) below would throw
    // std::out_of_range.
    ASSERT_EQ(bytes.substr(0, 4), "HEAD");
    const std::string compressed = bytes.substr(4);
    EXPECT_EQ(RawInflate(compressed), data);
    if (c.Size == 0) {
        // The explicit length 2 is needed because the second byte is zero and would end a plain C
        // string. The bits are the final flag 1, block type 01 and the seven-bit end code of
        // zeros, ten bits padded to two bytes.
        EXPECT_EQ(compressed, std::string("\x03\x00", 2)) << "an empty final fixed-Huffman block";
    }
    // front() and back() are undefined on an empty vector, so a missing stage list must stop the
    // test here. The number of ipsData stages in between is left open.
    ASSERT_GE(sink.Stages.size(), 2u);
    EXPECT_EQ(sink.Stages.front(), TItemProgressStage::ipsDataStart);
    EXPECT_EQ(sink.Stages.back(), TItemProgressStage::ipsDataDone);
    EXPECT_EQ(sink.Stream, nullptr);
}

INSTANTIATE_TEST_SUITE_P(DataPaths, DeflateChainLevels,
                         ::testing::Values(TLevelCase{TZipCompressionLevel::zclFastest, 300000},
                                           TLevelCase{TZipCompressionLevel::zclNormal, 300000},
                                           TLevelCase{TZipCompressionLevel::zclMaximum, 300000},
                                           TLevelCase{TZipCompressionLevel::zclNormal, 0},
                                           TLevelCase{TZipCompressionLevel::zclNormal, 1}),
                         [](const auto& info) {
                             // Test names must be unique within the suite. Three cases share the
                             // size 300000 and three share zclNormal, so only level and size
                             // together tell them apart.
                             return std::string(ToString(info.param.Level)) + "_" + std::to_string(info.param.Size);
                         });

TEST(DataPaths, UnopenableFileIsADataAccessFailureOfBothPaths)
{
    TTestDir dir;
    const std::string missing = dir / "missing.bin";
    // The outer line names the item, and after a CRLF comes the inner exception's class and text
    // with the full path. Both paths must produce the same message.
    const std::string expected = "Ошибка доступа к данным элемента №7 \"m.bin\".\r\nEFOpenError: Cannot open file \"" +
                                 missing + "\". " + test::FileNotFoundText();
    // Both calls share this archive and sink, so the check for empty Stages at the end covers the
    // two of them.
    TMemoryStream archive;
    TRecordingSink sink;
    EXPECT_THROW_MSG(StoredCopy({nullptr, missing}, archive, {7, "m.bin"}, sink), EZipWriterWrite, expected);
    EXPECT_THROW_MSG(DeflateChain({nullptr, missing}, archive, 0, TZipCompressionLevel::zclNormal, {7, "m.bin"}, sink),
                     EZipWriterWrite, expected);
    EXPECT_TRUE(sink.Stages.empty()) << "no data stage for a source that never opened";
}

TEST(DataPaths, CancelPassesUnwrappedAndTheCompressorIsStillFinished)
{
    TTestDir dir;
    const std::string data = RandomText(300000, 8);
    WriteFile(dir / "src.bin", data);
    TMemoryStream archive;
    TRecordingSink sink;
    sink.OnStage = [](TItemProgressStage stage) {
        // Throws at the first ipsData, so the chain is interrupted after it has begun reading but
        // long before the 300000 bytes are through.
        if (stage == TItemProgressStage::ipsData)
            throw EAbort();
    };
    EXPECT_THROW(DeflateChain({nullptr, dir / "src.bin"}, archive, 300000, TZipCompressionLevel::zclNormal,
                              {0, "src.bin"}, sink),
                 EAbort);
    EXPECT_EQ(sink.Stages, (std::vector<TItemProgressStage>{TItemProgressStage::ipsDataStart,
                                                            TItemProgressStage::ipsData,
                                                            TItemProgressStage::ipsDataFailed}));
    // The compressor was finished: what it wrote is a complete raw deflate stream of a prefix.
    const std::string inflated = RawInflate(Bytes(archive));
    // Rules out the trivial case, as an empty result would also pass the prefix comparison that
    // follows. How much gets compressed before the abort is not fixed.
    EXPECT_GT(inflated.size(), 0u);
    EXPECT_EQ(inflated, data.substr(0, inflated.size()));
}

} // namespace
} // namespace zpack
