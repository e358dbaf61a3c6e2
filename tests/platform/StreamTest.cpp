/*
 * Checks the stream classes in memory and on disk, together with the error texts they report.
 * Plain Read and Write return how much was moved, while ReadBuffer, WriteBuffer and CopyFrom move
 * the full amount or throw. Short and failing writes are provoked in two ways: by a recording
 * stream with a size limit, and by replacing the write entry in the system call table for the
 * length of a test.
 */
#include "platform/Errors.h"
#include "platform/FileStream.h"
#include "platform/MemoryStream.h"
#include "platform/posix/SysCalls.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>
#include <vector>

namespace zpack {
namespace {

using test::TTestDir;

// Fills a buffer whose 256-byte blocks differ, so data copied from a wrong offset shows up. The
// term i * 7 alone would repeat every 256 bytes; i / 251 shifts it, so byte 0 is 0 but byte 256 is
// 1.
std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Records the size of every write and can stop accepting bytes after a limit.
class TRecordingStream : public TMemoryStream {
public:
    // Holds the sizes asked for, noted before the limit cuts them down.
    std::vector<std::int32_t> Writes;
    // Caps the total size of the stream, not a single write; a negative value means no cap.
    std::int64_t Limit = -1;

    std::int32_t Write(const void* buffer, std::int32_t count) override
    {
        Writes.push_back(count);
        // With a limit of 2, an empty stream asked to take 3 bytes stores 2 and returns 2. The
        // lower bound of 0 keeps the count from going negative when the stream is already past its
        // limit.
        if (Limit >= 0 && Size() + count > Limit)
            count = static_cast<std::int32_t>(std::max<std::int64_t>(0, Limit - Size()));
        return TMemoryStream::Write(buffer, count);
    }
};

TEST(Stream, CopyFromWholeSourceRewindsAndUsesBoundedChunks)
{
    TMemoryStream source;
    const auto data = Pattern(150000);
    source.WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
    ASSERT_EQ(source.Position(), 150000);

    TRecordingStream target;
    // A count of 0 means the whole source from its start, although the position stands at the end
    // after the write above. The 150000 bytes go as two chunks of 61440 and a rest of 27120.
    EXPECT_EQ(target.CopyFrom(source, 0), 150000);
    EXPECT_EQ(target.Bytes(), data);
    EXPECT_EQ(target.Writes, (std::vector<std::int32_t>{61440, 61440, 27120}));
}

TEST(Stream, CopyFromCountStartsAtTheSourcePosition)
{
    TMemoryStream source;
    const auto data = Pattern(1000);
    source.WriteBuffer(data.data(), 1000);
    source.SetPosition(100);

    TMemoryStream target;
    // A count other than 0 does not rewind: bytes 100 to 399 are copied and the source is left at
    // 400.
    EXPECT_EQ(target.CopyFrom(source, 300), 300);
    EXPECT_EQ(std::vector<std::uint8_t>(target.Bytes()), std::vector<std::uint8_t>(data.begin() + 100, data.begin() + 400));
    EXPECT_EQ(source.Position(), 400);
}

TEST(Stream, ExactFormsRaiseTheStreamErrors)
{
    TMemoryStream source;
    source.WriteBuffer("abc", 3);
    source.SetPosition(0);
    char buffer[8];
    EXPECT_THROW_MSG(source.ReadBuffer(buffer, 4), EReadError, "Stream read error");

    TMemoryStream shortSource;
    shortSource.WriteBuffer("abc", 3);
    TMemoryStream target;
    // The write left shortSource at its end and a nonzero count does not rewind, so there is
    // nothing to read and the copy throws.
    EXPECT_THROW_MSG(target.CopyFrom(shortSource, 10), EReadError, "Stream read error");

    TRecordingStream full;
    full.Limit = 2;
    EXPECT_THROW_MSG(full.WriteBuffer("abc", 3), EWriteError, "Stream write error");
    EXPECT_STREQ(EWriteError("x").ClassName(), "EWriteError");
    EXPECT_STREQ(EReadError("x").ClassName(), "EReadError");
}

TEST(MemoryStream, SeeksSetsSizeAndReads)
{
    TMemoryStream stream;
    stream.WriteBuffer("hello world", 11);
    EXPECT_EQ(stream.Seek(-5, TSeekOrigin::soEnd), 6);
    char word[5];
    stream.ReadBuffer(word, 5);
    EXPECT_EQ(std::string(word, 5), "world");
    EXPECT_EQ(stream.Read(word, 5), 0);
    // Reading to the end left the position at 11, so shrinking to 5 has to pull it back as well.
    stream.SetSize(5);
    EXPECT_EQ(stream.Position(), 5);
    EXPECT_EQ(stream.Size(), 5);
    stream.SetSize(8);
    EXPECT_EQ(stream.Bytes()[7], 0);
    // Seeking past the end is allowed and changes no size; the write at 10 then extends the stream
    // from 8 to 11 bytes.
    stream.Seek(10, TSeekOrigin::soBeginning);
    stream.WriteBuffer("!", 1);
    EXPECT_EQ(stream.Size(), 11);
}

TEST(FileStream, CreateReplacesAndReadsBack)
{
    TTestDir dir;
    const std::string path = dir / "file.bin";
    test::WriteFile(path, std::string(100, 'x'));
    {
        TFileStream file(path, TFileStream::TMode::fmCreate);
        EXPECT_EQ(file.Size(), 0);
        file.WriteBuffer("0123456789", 10);
        // Ten bytes are written and cut to four, which moves the position from 10 to 4, so the
        // later "ab" follows "0123" directly.
        file.SetSize(4);
        EXPECT_EQ(file.Position(), 4);
        file.Seek(0, TSeekOrigin::soEnd);
        file.WriteBuffer("ab", 2);
        file.FlushToDisk();
    }
    EXPECT_EQ(test::ReadFile(path), "0123ab");
    TFileStream reader(path, TFileStream::TMode::fmOpenRead);
    EXPECT_EQ(reader.Size(), 6);
    char buffer[6];
    reader.ReadBuffer(buffer, 6);
    EXPECT_EQ(std::string(buffer, 6), "0123ab");
    EXPECT_EQ(reader.Write("x", 1), 0) << "a file opened for reading takes no writes";
}

TEST(FileStream, OpenAndCreateFailuresCarryPathAndSystemText)
{
    TTestDir dir;
    const std::string missing = dir / "missing.zip";
    EXPECT_THROW_MSG(TFileStream(missing, TFileStream::TMode::fmOpenRead), EFOpenError,
                     "Cannot open file \"" + missing + "\". No such file or directory");
    const std::string noFolder = dir / "no/such/folder.zip";
    EXPECT_THROW_MSG(TFileStream(noFolder, TFileStream::TMode::fmCreate), EFCreateError,
                     "Cannot create file \"" + noFolder + "\". No such file or directory");
    EXPECT_THROW_MSG(TFileStream(dir.Path(), TFileStream::TMode::fmCreate), EFCreateError,
                     "Cannot create file \"" + dir.Path() + "\". Is a directory");
    // A folder opens for reading on Linux; it is still no file to read.
    EXPECT_THROW_MSG(TFileStream(dir.Path(), TFileStream::TMode::fmOpenRead), EFOpenError,
                     "Cannot open file \"" + dir.Path() + "\". Is a directory");
}

TEST(FileStream, InjectedWriteFailureSurfacesAsStreamWriteError)
{
    TTestDir dir;
    TFileStream file(dir / "out.bin", TFileStream::TMode::fmCreate);
    // Declared after the file, so it is destroyed first and the file outlives the replaced call.
    TSysCallsOverride restore;
    SysCalls().write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_THROW_MSG(file.WriteBuffer("abc", 3), EWriteError, "Stream write error");
    // The handle's own Write passes the failure on as -1 and leaves errno set, which the next line
    // reads, so no other call may come between them.
    EXPECT_EQ(file.Handle().Write("abc", 3), -1);
    EXPECT_EQ(SystemErrorText(), "No space left on device");
}

TEST(FileStream, ShortWritesAreCompleted)
{
    TTestDir dir;
    const std::string path = dir / "short.bin";
    {
        TFileStream file(path, TFileStream::TMode::fmCreate);
        TSysCallsOverride restore;
        // Accepts at most 3 bytes a call, so ten bytes need writes of 3, 3, 3 and 1. It goes
        // through RealSysCalls because calling the replaced entry would call this function again.
        SysCalls().write = [](int fd, const void* buffer, size_t count) -> ssize_t {
            return RealSysCalls().write(fd, buffer, count > 3 ? 3 : count);
        };
        file.WriteBuffer("0123456789", 10);
    }
    EXPECT_EQ(test::ReadFile(path), "0123456789");
}

TEST(SystemErrorText, FallsBackForUnknownCodes)
{
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(SystemErrorText(123456), "System error #123456");
    // The code is printed as an unsigned 32-bit number, so -1 appears as 4294967295.
    EXPECT_EQ(SystemErrorText(-1), "System error #4294967295");
}

} // namespace
} // namespace zpack
