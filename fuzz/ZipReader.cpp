/*
 * Parses a whole ZIP archive held in a string and stops at the first inconsistency. ReadZip
 * searches backwards for the end record, takes the entry count, directory size and offset from it
 * or from its ZIP64 counterpart, then steps through the central headers and follows each one's
 * offset to the local header and data. TBytes decodes the fields, and Has must vouch for a range
 * before Get or Slice touches it. Inflate unpacks method 8 entries. No state survives between
 * calls.
 */
#include "ZipReader.h"

#include <zlib.h>

namespace zpack::fuzz {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;

// Little-endian fields at an offset, with bounds checks.
class TBytes {
public:
    explicit TBytes(const std::string& data) : data_(data) { }
    // Subtracts instead of adding, since at + count could wrap: with 100 bytes, at 90 and a count
    // of 2^64-1 the sum would be 89 and pass, while here the count is compared with 10.
    bool Has(std::uint64_t at, std::uint64_t count) const { return at <= data_.size() && count <= data_.size() - at; }
    // Goes from the highest byte down, so 50 4b 03 04 gives 0x04034b50. Does no range check of its
    // own; width may be at most 8.
    std::uint64_t Get(std::uint64_t at, int width) const
    {
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(data_[at + static_cast<std::uint64_t>(i)]);
        return value;
    }
    std::string Slice(std::uint64_t at, std::uint64_t count) const { return data_.substr(at, count); }

private:
    const std::string& data_;
};

bool Inflate(const std::string& input, std::uint64_t expected, std::string& output)
{
    // Negative window bits select raw deflate, as ZIP stores it, without zlib's header and
    // checksum.
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    output.assign(expected + 1, '\0'); // one more: a longer stream shows
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = reinterpret_cast<Bytef*>(output.data());
    z.avail_out = static_cast<uInt>(output.size());
    const int status = inflate(&z, Z_FINISH);
    // Z_STREAM_END alone would let bytes after the final deflate block pass, so the input must be
    // used up too.
    const bool ok = status == Z_STREAM_END && z.avail_in == 0;
    // Leaves just the bytes produced, so that the caller's size comparison sees a stream that ran
    // short or one byte over.
    output.resize(output.size() - z.avail_out);
    inflateEnd(&z);
    return ok;
}

} // namespace

// Entries are appended and the vector is not cleared first; on failure it keeps those that passed
// before the bad one. Each failing return assigns error, then yields false through the comma
// operator.
bool ReadZip(const std::string& archive, std::vector<TZipEntry>& entries, std::string& error)
{
    const TBytes b(archive);
    // The end record: the last signature whose comment reaches exactly the end.
    std::uint64_t end = 0;
    bool found = false;
    for (std::uint64_t at = archive.size() >= kEndSize ? archive.size() - kEndSize : 0;; --at) {
        if (b.Has(at, kEndSize) && b.Get(at, 4) == kEndSignature &&
            at + kEndSize + b.Get(at + 20, 2) == archive.size()) {
            end = at;
            found = true;
            break;
        }
        // The comment length has 16 bits, so no end record can start further back. Testing for 0
        // here also keeps --at from wrapping.
        if (at == 0 || archive.size() - at > kEndSize + 0xFFFF)
            break;
    }
    if (!found)
        return error = "no end of central directory record", false;
    std::uint64_t count = b.Get(end + 10, 2);
    std::uint64_t directorySize = b.Get(end + 12, 4);
    std::uint64_t directoryOffset = b.Get(end + 16, 4);
    // Accepts single-volume archives only: both disk numbers 0, and as many entries on this disk
    // as in total.
    if (b.Get(end + 8, 2) != count || b.Get(end + 4, 2) != 0 || b.Get(end + 6, 2) != 0)
        return error = "end record: disk fields", false;
    // One saturated field is enough to take all three values from the ZIP64 record. Its locator
    // sits directly before the end record, and the test of end keeps that subtraction from going
    // below zero.
    if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        if (end < kLocatorSize || b.Get(end - kLocatorSize, 4) != kZip64LocatorSignature)
            return error = "ZIP64 locator missing", false;
        const std::uint64_t at = b.Get(end - kLocatorSize + 8, 8);
        if (!b.Has(at, 56) || b.Get(at, 4) != kZip64EndSignature)
            return error = "ZIP64 end record missing", false;
        count = b.Get(at + 32, 8);
        directorySize = b.Get(at + 40, 8);
        directoryOffset = b.Get(at + 48, 8);
    }
    if (!b.Has(directoryOffset, directorySize))
        return error = "central directory out of bounds", false;

    std::uint64_t at = directoryOffset;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Also bounds the loop: a huge ZIP64 count fails here as soon as the headers run out.
        if (!b.Has(at, 46) || b.Get(at, 4) != kCentralSignature)
            return error = "central header " + std::to_string(i) + ": signature", false;
        TZipEntry entry;
        entry.Flags = static_cast<std::uint16_t>(b.Get(at + 8, 2));
        entry.Method = static_cast<std::uint16_t>(b.Get(at + 10, 2));
        entry.Crc32 = static_cast<std::uint32_t>(b.Get(at + 16, 4));
        entry.CompressedSize = b.Get(at + 20, 4);
        entry.UncompressedSize = b.Get(at + 24, 4);
        const std::uint64_t nameLength = b.Get(at + 28, 2);
        const std::uint64_t extraLength = b.Get(at + 30, 2);
        const std::uint64_t commentLength = b.Get(at + 32, 2);
        std::uint64_t local = b.Get(at + 42, 4);
        if (!b.Has(at + 46, nameLength + extraLength + commentLength))
            return error = "central header " + std::to_string(i) + ": out of bounds", false;
        entry.Name = b.Slice(at + 46, nameLength);
        // The ZIP64 block holds, in this order, the fields whose 32-bit value is saturated.
        for (std::uint64_t x = at + 46 + nameLength; x + 4 <= at + 46 + nameLength + extraLength;) {
            const std::uint64_t id = b.Get(x, 2);
            const std::uint64_t length = b.Get(x + 2, 2);
            if (x + 4 + length > at + 46 + nameLength + extraLength)
                return error = "extra block out of bounds", false;
            if (id == 1) {
                std::uint64_t y = x + 4;
                // Only saturated fields take up space in the block. With the uncompressed size and
                // local offset saturated but the compressed size 1000, the first comes from bytes
                // 0-7, the offset from bytes 8-15, and 1000 stays.
                for (std::uint64_t* field : {&entry.UncompressedSize, &entry.CompressedSize, &local}) {
                    if (*field == 0xFFFFFFFF) {
                        if (y + 8 > x + 4 + length)
                            return error = "ZIP64 block too short", false;
                        *field = b.Get(y, 8);
                        y += 8;
                    }
                }
            }
            x += 4 + length;
        }
        at += 46 + nameLength + extraLength + commentLength;

        if (!b.Has(local, 30) || b.Get(local, 4) != kLocalSignature)
            return error = "local header " + std::to_string(i) + ": signature", false;
        const std::uint64_t localName = b.Get(local + 26, 2);
        const std::uint64_t localExtra = b.Get(local + 28, 2);
        // Has comes before Slice because substr throws past the end. A zero CRC left for a data
        // descriptor to fill in counts as a difference unless the central CRC is zero too.
        if (b.Get(local + 6, 2) != entry.Flags || b.Get(local + 8, 2) != entry.Method ||
            b.Get(local + 14, 4) != entry.Crc32 || !b.Has(local + 30, localName) ||
            b.Slice(local + 30, localName) != entry.Name)
            return error = "local header " + std::to_string(i) + " differs from its central record", false;
        const std::uint64_t localCompressed = b.Get(local + 18, 4);
        const std::uint64_t localUncompressed = b.Get(local + 22, 4);
        // A saturated local size is accepted as it is; the local extra field is not opened to
        // compare the real value.
        if ((localCompressed != 0xFFFFFFFF && localCompressed != entry.CompressedSize) ||
            (localUncompressed != 0xFFFFFFFF && localUncompressed != entry.UncompressedSize))
            return error = "local header " + std::to_string(i) + ": sizes", false;
        // Uses the local header's own extra length, which may differ from the central one: local
        // 0, an 8-byte name and 20 extra bytes put the data at 58.
        const std::uint64_t data = local + 30 + localName + localExtra;
        if (!b.Has(data, entry.CompressedSize))
            return error = "entry " + std::to_string(i) + ": data out of bounds", false;
        const std::string packed = b.Slice(data, entry.CompressedSize);
        if (entry.Method == 0) {
            entry.Data = packed;
        } else if (entry.Method == 8) {
            if (!Inflate(packed, entry.UncompressedSize, entry.Data))
                return error = "entry " + std::to_string(i) + ": inflate failed", false;
        } else {
            return error = "entry " + std::to_string(i) + ": method " + std::to_string(entry.Method), false;
        }
        // For a stored entry this is where its two declared sizes are found to disagree.
        if (entry.Data.size() != entry.UncompressedSize)
            return error = "entry " + std::to_string(i) + ": size", false;
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.Data.data()), static_cast<uInt>(entry.Data.size())));
        if (crc != entry.Crc32)
            return error = "entry " + std::to_string(i) + ": CRC-32", false;
        entries.push_back(std::move(entry));
    }
    // The headers walked must fill the declared size exactly: two entries with 10-byte names, no
    // extras and no comments need 2 * 56 = 112.
    if (at != directoryOffset + directorySize)
        return error = "central directory size", false;
    return true;
}

} // namespace zpack::fuzz
