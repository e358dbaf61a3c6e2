// Helpers for the tests of the ZIP writer's data streams: test data, a destination that
// records and refuses writes, raw inflate by zlib and by Python, and a compression stream
// that shows whether zlib's state is released.
#pragma once

#include "platform/MemoryStream.h"
#include "support/TestSupport.h"
#include "zip/ZipZLib.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zpack::test {

using TBytes = std::vector<std::uint8_t>;

// Incompressible bytes, the same for the same seed.
inline TBytes RandomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 engine(seed);
    TBytes bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(engine() >> 24);
    return bytes;
}

// Text-like bytes: random words from a small vocabulary and, once per MiB, 40,000 random
// letters from "abc". They compress about four to one, so a few MiB still give many full
// output blocks; the letters give zlib hash chains long enough that every zlib level, 8 and
// 9 included, compresses them differently.
inline TBytes CompressibleBytes(std::size_t size, std::uint32_t seed)
{
    static const std::array<std::string, 16> words = {
        "archive ", "request ", "scan ",     "deflate ", "manifest ", "package ", "zip ",    "file ",
        "stream ",  "block ",   "central ",  "header ",  "record ",   "\r\n",     "digest ", "item "};
    std::mt19937 engine(seed);
    TBytes bytes;
    bytes.reserve(size + 40000);
    std::size_t nextLetters = 65536;
    while (bytes.size() < size) {
        if (bytes.size() >= nextLetters) {
            for (int n = 0; n < 40000; ++n)
                bytes.push_back(static_cast<std::uint8_t>('a' + engine() % 3));
            nextLetters += 1 << 20;
        }
        const auto& word = words[engine() % words.size()];
        bytes.insert(bytes.end(), word.begin(), word.end());
        if (engine() % 7 == 0)
            bytes.push_back(static_cast<std::uint8_t>('0' + engine() % 10));
    }
    bytes.resize(size);
    return bytes;
}

inline void LoadStream(TMemoryStream& stream, const TBytes& bytes)
{
    stream.Clear();
    if (!bytes.empty())
        stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
}

inline TBytes StreamBytes(const TMemoryStream& stream, std::size_t from = 0)
{
    const auto& all = stream.Bytes();
    return TBytes(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
}

// A memory stream that records the count of every Write call and can take less than asked.
class TRecordingStream : public TMemoryStream {
public:
    // Most bytes a single Write takes; negative: no limit.
    std::int32_t AcceptLimit = -1;
    // The count asked by each Write call, in order.
    std::vector<std::int32_t> Writes;

    std::int32_t Write(const void* buffer, std::int32_t count) override
    {
        Writes.push_back(count);
        const std::int32_t taken = AcceptLimit < 0 ? count : std::min(count, AcceptLimit);
        return TMemoryStream::Write(buffer, taken);
    }
};

// Inflates raw deflate data (no zlib or gzip framing) with zlib's inflate. Fails the test
// when the data is not one complete deflate stream with nothing after it.
inline TBytes InflateRaw(const TBytes& compressed)
{
    z_stream stream{};
    TBytes result;
    if (inflateInit2(&stream, -15) != Z_OK) {
        ADD_FAILURE() << "inflateInit2 failed";
        return result;
    }
    std::array<std::uint8_t, 65536> chunk{};
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    int code = Z_OK;
    do {
        stream.next_out = chunk.data();
        stream.avail_out = chunk.size();
        code = inflate(&stream, Z_NO_FLUSH);
        result.insert(result.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
    } while (code == Z_OK);
    EXPECT_EQ(code, Z_STREAM_END) << "inflate: " << (stream.msg ? stream.msg : "no message");
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the end of the deflate stream";
    inflateEnd(&stream);
    return result;
}

// Decompresses file "compressed" with Python's zlib (raw deflate) and compares it with file
// "original"; true when they match and nothing follows the deflate stream.
inline bool PythonInflatesTo(const std::string& compressed, const std::string& original)
{
    const std::string script =
        "import sys, zlib\n"
        "d = zlib.decompressobj(-15)\n"
        "out = d.decompress(open(sys.argv[1], 'rb').read()) + d.flush()\n"
        "ok = d.eof and not d.unused_data and out == open(sys.argv[2], 'rb').read()\n"
        "sys.exit(0 if ok else 1)\n";
    return RunCommand("python3 -c " + ShellQuote(script) + " " + ShellQuote(compressed) + " " +
                      ShellQuote(original)) == 0;
}

// Sees whether zlib's state has been released (deflateEnd clears it).
class TProbedCompressionStream : public TZCompressionStream {
public:
    using TZCompressionStream::TZCompressionStream;
    bool ZLibReleased() const { return zStream_.state == nullptr; }
};

} // namespace zpack::test
