// Little-endian fields and message texts shared by the parts of the ZIP reader.
#pragma once

#include "zip/ZipConsts.h"
#include "zip/ZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zpack::zipreader {

inline std::uint16_t Get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t Get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t Get64(const std::uint8_t* p)
{
    return Get32(p) | static_cast<std::uint64_t>(Get32(p + 4)) << 32;
}

inline const std::uint8_t* Bytes(const std::string& text, std::size_t at = 0)
{
    return reinterpret_cast<const std::uint8_t*>(text.data()) + at;
}

// "Record (смещение N): problem."
[[noreturn]] inline void Fail(const std::string& record, std::uint64_t offset, const std::string& problem)
{
    throw EZipReader(record + " (смещение " + std::to_string(offset) + "): " + problem + ".");
}

// A record named after its entry, "Prefix «name»Suffix": the text is made only for a message,
// not for every entry read.
struct TRecordName {
    const char* Prefix;
    const std::string& EntryName;
    const char* Suffix = "";
};

[[noreturn]] inline void Fail(const TRecordName& record, std::uint64_t offset, const std::string& problem)
{
    Fail(record.Prefix + QuoteEntryName(record.EntryName) + record.Suffix, offset, problem);
}

// A CRC-32 as eight upper-case hexadecimal digits.
std::string Hex32(std::uint32_t value);

// Calls block(id, data, size) for each block of an extra field in turn, up to the first one
// that runs past the field's end; returns that block's id, or nothing when the field is whole.
template <typename Block>
std::optional<std::uint16_t> ForEachExtraBlock(const std::uint8_t* extra, std::size_t length, Block&& block)
{
    for (std::size_t x = 0; length - x >= kZipExtraBlockHeaderSize;) {
        const std::uint16_t id = Get16(extra + x);
        const std::size_t size = Get16(extra + x + 2);
        if (size > length - x - kZipExtraBlockHeaderSize)
            return id;
        block(id, extra + x + kZipExtraBlockHeaderSize, size);
        x += kZipExtraBlockHeaderSize + size;
    }
    return std::nullopt;
}

// The same, for a header whose extra field must be whole.
template <typename Block>
void ReadExtraField(const std::uint8_t* extra, std::size_t length, const TRecordName& record, std::uint64_t at,
                    Block&& block)
{
    if (const auto overrun = ForEachExtraBlock(extra, length, std::forward<Block>(block)))
        Fail(record, at, "дополнительный блок 0x" + Hex32(*overrun).substr(4) + " выходит за конец поля");
}

// A ZIP64 block must hold exactly the values of the header's fields that are 0xFFFFFFFF
// (0xFFFF for the disk), expected bytes of them: unzip, 7-Zip and libarchive take those alone,
// in the order size, compressed size, offset, disk, and a block with more or fewer values is
// read otherwise by a reader that takes them by position.
inline void CheckZip64BlockSize(std::size_t size, std::size_t expected, const TRecordName& record, std::uint64_t at)
{
    if (size != expected)
        Fail(record, at,
             "блок ZIP64 (0x0001) длиной " + std::to_string(size) + " байт, а значения полей, равных 0xFFFFFFFF, " +
                 "занимают " + std::to_string(expected) + ": unzip, 7-Zip и libarchive берут из блока только их, " +
                 "по порядку (размер, сжатый размер, смещение, номер тома), другие программы прочтут его иначе");
}

// A stored name (or comment) as UTF-8: decoded from CP866, or checked UTF-8 when utf8 (bit 11)
// is set, a malformed byte then becoming U+FFFD.
std::string DecodeName(const std::string& raw, bool utf8);

// Reading records (the central directory, local headers) through a window that is refilled
// as the parse moves on: a few large reads however many records there are.
class TReadWindow {
public:
    TReadWindow(std::function<void(std::uint64_t, void*, std::size_t)> readAt, std::uint64_t end, std::size_t window)
        : readAt_(std::move(readAt)), end_(end), window_(window)
    {
    }

    // count bytes at offset, valid until the next call; [offset, offset + count) must lie
    // before the end.
    const std::uint8_t* At(std::uint64_t offset, std::size_t count)
    {
        if (offset < start_ || offset - start_ + count > buffer_.size()) {
            const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(
                std::max<std::uint64_t>(count, window_), end_ - offset));
            buffer_.resize(size);
            readAt_(offset, buffer_.data(), size);
            start_ = offset;
        }
        return buffer_.data() + (offset - start_);
    }

private:
    std::function<void(std::uint64_t, void*, std::size_t)> readAt_;
    std::uint64_t end_;
    std::size_t window_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// Pieces in which data is read and unpacked.
inline constexpr std::size_t kDataChunk = 256 * 1024;

} // namespace zpack::zipreader

namespace zpack {

// zlib's inflate state, made once per reader and reset for each entry.
class TZipReader::TInflater {
public:
    TInflater()
    {
        // Raw deflate (no zlib header): exactly the data of ZIP method 8.
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK)
            throw EZipReader("Не удалось начать распаковку: zlib не выделил память.");
    }
    ~TInflater() { inflateEnd(&stream_); }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    // The state for a new stream.
    z_stream& Restart()
    {
        inflateReset(&stream_);
        return stream_;
    }

private:
    z_stream stream_{};
};

// The two data buffers and the inflate state: at most a few hundred kilobytes, whatever the
// archive, and no more than its data can fill.
struct TZipReader::TBuffers {
    TBuffers(std::size_t inputSize, std::size_t outputSize)
        : InputSize(inputSize), OutputSize(outputSize),
          Input(std::make_unique_for_overwrite<std::uint8_t[]>(inputSize)),
          Output(std::make_unique_for_overwrite<std::uint8_t[]>(outputSize))
    {
    }

    std::size_t InputSize;
    std::size_t OutputSize;
    std::unique_ptr<std::uint8_t[]> Input;
    std::unique_ptr<std::uint8_t[]> Output;
    TInflater Inflater;
};

} // namespace zpack
