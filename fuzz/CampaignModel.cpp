/*
 * Takes a ZIP archive apart into a TArchive and builds one back from such a model. Parsing leaves
 * it to TZipReader to accept the archive and unpack the data, then reads from the raw header bytes
 * what the model must keep as it stood: flags, versions, capped fields, extra blocks and the form
 * of the descriptor. Writing packs the data afresh and works out sizes, CRC-32s and offsets from
 * the model, so a caller can change fields in between without repairing the rest. The byte helpers
 * at the top serve both directions and keep all numbers little-endian.
 */
#include "CampaignModel.h"

#include "platform/MemoryStream.h"
#include "zip/ZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace zpack::campaign {

namespace {

constexpr std::uint32_t kCapped = 0xFFFFFFFF;

// Bytes 50 4B give 0x4B50. The casts to unsigned char keep a byte from 0x80 up from spreading its
// sign over the upper half. There is no range check: at + 1 must lie inside b.
std::uint16_t Get16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t Get32(const std::string& b, std::size_t at)
{
    // The upper half is widened before the shift; as a promoted int, a half from 0x8000 up would
    // be shifted into the sign bit.
    return Get16(b, at) | static_cast<std::uint32_t>(Get16(b, at + 2)) << 16;
}

// Appends the low width bytes of value, lowest first, and drops what lies above: 0x04034B50 in 4
// bytes becomes 50 4B 03 04, and 65537 in 2 bytes becomes 1.
void Put(std::string& out, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out += static_cast<char>(value >> (8 * i));
}

// The blocks of an extra field but the ZIP64 one, which the capped fields call for again.
std::vector<TBlock> Blocks(const std::string& extra)
{
    std::vector<TBlock> blocks;
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t id = Get16(extra, at);
        // A block that declares more than is left is cut to the rest: in a 10-byte field, a first
        // block declaring 20 bytes keeps 6. One to three bytes at the end, too few for a block
        // header, are dropped.
        const std::size_t size = std::min<std::size_t>(Get16(extra, at + 2), extra.size() - at - 4);
        if (id != 0x0001)
            blocks.push_back({id, extra.substr(at + 4, size)});
        at += 4 + size;
    }
    return blocks;
}

// Puts the ZIP64 block first, 8 bytes a value in the order given, then the other blocks unchanged.
// Without values there is no ZIP64 block at all, not an empty one.
std::string Extra(const std::vector<std::uint64_t>& zip64, const std::vector<TBlock>& blocks)
{
    std::string extra;
    if (!zip64.empty()) {
        Put(extra, 0x0001, 2);
        Put(extra, 8 * zip64.size(), 2);
        for (const std::uint64_t value : zip64)
            Put(extra, value, 8);
    }
    for (const TBlock& block : blocks) {
        Put(extra, block.Id, 2);
        Put(extra, block.Data.size(), 2);
        extra += block.Data;
    }
    return extra;
}

} // namespace

// With duplicate names the first in file order wins. The pointer goes into Entries, so adding or
// removing entries can leave it dangling.
TEntry* TArchive::Find(const std::string& name)
{
    for (TEntry& entry : Entries) {
        if (entry.CentralName == name)
            return &entry;
    }
    return nullptr;
}

std::string RawDeflate(const std::string& data)
{
    z_stream z{};
    // Negative window bits make zlib write bare deflate data, without its own header and checksum,
    // as ZIP method 8 wants.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives room for the worst case, so one call with Z_FINISH can take the whole
    // input; total_out then cuts the buffer to what was written.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::uint32_t Crc32(const std::string& data)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::optional<TArchive> ParseArchive(const std::string& bytes)
{
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
    try {
        TZipReader reader(stream);
        const auto& entries = reader.Entries();
        // order[k] is the directory index of the k-th entry in the file, and fileIndex below is
        // its inverse. With directory entries at offsets 200, 0 and 100, order is 1, 2, 0 and
        // fileIndex is 2, 0, 1, which becomes Directory: the first central header belongs to
        // Entries[2].
        std::vector<std::size_t> order(entries.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return entries[a].LocalHeaderOffset < entries[b].LocalHeaderOffset;
        });
        TArchive archive;
        archive.Zip64End = reader.HasZip64EndRecord();
        archive.Comment = reader.ArchiveComment();
        archive.After = std::string(reader.TrailingZeros(), '\0');
        std::vector<std::size_t> fileIndex(entries.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            const TZipReaderEntry& e = entries[order[k]];
            fileIndex[order[k]] = k;
            const std::size_t l = e.LocalHeaderOffset;
            const std::size_t c = e.CentralHeaderOffset;
            TEntry entry;
            entry.Plain = reader.ReadEntryToString(order[k], 1 << 26);
            entry.Deflated = e.Method == 8;
            entry.LocalVersion = Get16(bytes, l + 4);
            // Bit 3 is taken out because WriteArchive sets it again from Descriptor; left in, it
            // would survive a mutation that removes the descriptor.
            entry.LocalFlags = Get16(bytes, l + 6) & ~0x0008;
            entry.Time = Get16(bytes, l + 10);
            entry.Date = Get16(bytes, l + 12);
            const std::size_t nameLength = Get16(bytes, l + 26);
            const std::size_t extraLength = Get16(bytes, l + 28);
            entry.LocalName = bytes.substr(l + 30, nameLength);
            entry.LocalBlocks = Blocks(bytes.substr(l + 30 + nameLength, extraLength));
            entry.LocalCapSize = Get32(bytes, l + 22) == kCapped;
            entry.LocalCapPacked = Get32(bytes, l + 18) == kCapped;
            entry.MadeBy = Get16(bytes, c + 4);
            entry.CentralVersion = Get16(bytes, c + 6);
            entry.CentralFlags = Get16(bytes, c + 8) & ~0x0008;
            entry.Internal = Get16(bytes, c + 36);
            entry.External = Get32(bytes, c + 38);
            entry.CentralName = e.RawName;
            entry.Comment = e.Comment;
            // The local name's length also serves to step over the central name, so this relies on
            // both being equally long.
            entry.CentralBlocks = Blocks(bytes.substr(c + 46 + nameLength, Get16(bytes, c + 30)));
            entry.CentralCapSize = Get32(bytes, c + 24) == kCapped;
            entry.CentralCapPacked = Get32(bytes, c + 20) == kCapped;
            entry.CentralCapOffset = Get32(bytes, c + 42) == kCapped;
            // What follows the data up to the next record is its descriptor.
            const std::size_t dataEnd = l + 30 + nameLength + extraLength + e.CompressedSize;
            const std::size_t next = k + 1 < order.size() ? entries[order[k + 1]].LocalHeaderOffset
                                                          : reader.CentralDirectoryOffset();
            const bool signature = next - dataEnd >= 4 && Get32(bytes, dataEnd) == 0x08074B50;
            if ((Get16(bytes, l + 6) & 0x0008) != 0) {
                // Without its signature a descriptor has 12 bytes, or 20 with 64-bit sizes. So 24
                // bytes starting with the signature leave 20 and mean Signed64, and 16 leave 12
                // and mean Signed32.
                const std::size_t size = next - dataEnd - (signature ? 4 : 0);
                entry.Descriptor = size == 20 ? (signature ? TDescriptor::Signed64 : TDescriptor::Unsigned64)
                                              : (signature ? TDescriptor::Signed32 : TDescriptor::Unsigned32);
                entry.DescriptorInDirectory = (Get16(bytes, c + 8) & 0x0008) != 0;
                // Judged by the local CRC-32 field alone; the sizes are not looked at.
                entry.LocalZeros = Get32(bytes, l + 14) == 0;
            }
            archive.Entries.push_back(std::move(entry));
        }
        for (std::size_t i = 0; i < entries.size(); ++i)
            archive.Directory.push_back(fileIndex[i]);
        return archive;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string WriteArchive(const TArchive& archive)
{
    std::string out = archive.Prefix;
    // Shifts only the offsets written into records, never the positions kept in written. A
    // negative shift works through unsigned wraparound: 100 with a shift of -10 gives 90.
    const auto offset = [&](std::uint64_t value) { return static_cast<std::uint64_t>(value + archive.OffsetShift); };
    struct TWritten {
        std::uint64_t Local;
        std::uint32_t Crc;
        std::uint64_t Packed;
    };
    // Runs parallel to Entries, whether an entry is listed or not, so the directory pass can look
    // up by the same index.
    std::vector<TWritten> written;
    for (const TEntry& e : archive.Entries) {
        const std::string packed = e.Deflated ? RawDeflate(e.Plain) : e.Plain;
        const std::uint32_t crc = Crc32(e.Plain);
        written.push_back({out.size(), crc, packed.size()});
        const bool descriptor = e.Descriptor != TDescriptor::None;
        const bool zeros = descriptor && e.LocalZeros;
        std::vector<std::uint64_t> zip64;
        // The unpacked size goes before the packed one in the ZIP64 block, the reverse of the two
        // header fields below.
        if (e.LocalCapSize)
            zip64.push_back(zeros ? 0 : e.Plain.size());
        if (e.LocalCapPacked)
            zip64.push_back(zeros ? 0 : packed.size());
        const std::string extra = Extra(zip64, e.LocalBlocks);
        Put(out, 0x04034B50, 4);
        Put(out, e.LocalVersion, 2);
        Put(out, e.LocalFlags | (descriptor ? 0x0008 : 0), 2);
        Put(out, e.Method.value_or(e.Deflated ? 8 : 0), 2);
        Put(out, e.Time, 2);
        Put(out, e.Date, 2);
        Put(out, zeros ? 0 : crc, 4);
        // The cap wins over the zeros: with both set, the field holds 0xFFFFFFFF and the ZIP64
        // block holds 0.
        Put(out, e.LocalCapPacked ? kCapped : zeros ? 0 : packed.size(), 4);
        Put(out, e.LocalCapSize ? kCapped : zeros ? 0 : e.Plain.size(), 4);
        Put(out, e.LocalName.size(), 2);
        Put(out, extra.size(), 2);
        out += e.LocalName + extra + packed;
        const bool wide = e.Descriptor == TDescriptor::Signed64 || e.Descriptor == TDescriptor::Unsigned64;
        if (e.Descriptor == TDescriptor::Signed32 || e.Descriptor == TDescriptor::Signed64)
            Put(out, 0x08074B50, 4);
        // The descriptor carries the real values even when the local header has zeros; only the
        // width of the two sizes varies.
        if (descriptor) {
            Put(out, crc, 4);
            Put(out, packed.size(), wide ? 8 : 4);
            Put(out, e.Plain.size(), wide ? 8 : 4);
        }
    }
    out += archive.BeforeDirectory;
    const std::uint64_t directory = out.size();
    // Directory may leave out, reorder or repeat entries, and a repeated index gets a second
    // central header for the same data. Each index must be below Entries.size().
    for (const std::size_t i : archive.Directory) {
        const TEntry& e = archive.Entries[i];
        if (!e.Listed)
            continue;
        std::vector<std::uint64_t> zip64;
        if (e.CentralCapSize)
            zip64.push_back(e.Plain.size());
        if (e.CentralCapPacked)
            zip64.push_back(written[i].Packed);
        if (e.CentralCapOffset)
            zip64.push_back(offset(written[i].Local));
        const std::string extra = Extra(zip64, e.CentralBlocks);
        const bool descriptor = e.Descriptor != TDescriptor::None && e.DescriptorInDirectory;
        Put(out, 0x02014B50, 4);
        Put(out, e.MadeBy, 2);
        Put(out, e.CentralVersion, 2);
        Put(out, e.CentralFlags | (descriptor ? 0x0008 : 0), 2);
        Put(out, e.Method.value_or(e.Deflated ? 8 : 0), 2);
        Put(out, e.Time, 2);
        Put(out, e.Date, 2);
        Put(out, written[i].Crc, 4);
        Put(out, e.CentralCapPacked ? kCapped : written[i].Packed, 4);
        Put(out, e.CentralCapSize ? kCapped : e.Plain.size(), 4);
        Put(out, e.CentralName.size(), 2);
        Put(out, extra.size(), 2);
        Put(out, e.Comment.size(), 2);
        Put(out, 0, 2);
        Put(out, e.Internal, 2);
        Put(out, e.External, 4);
        Put(out, e.CentralCapOffset ? kCapped : offset(written[i].Local), 4);
        out += e.CentralName + extra + e.Comment;
    }
    // Counts the headers written above, so a repeated index counts each time.
    std::size_t listed = 0;
    for (const std::size_t i : archive.Directory)
        listed += archive.Entries[i].Listed;
    // Taken before the end records are appended, which would otherwise count as part of the
    // directory.
    const std::uint64_t size = out.size() - directory;
    if (archive.Zip64End) {
        const std::uint64_t record = out.size();
        Put(out, 0x06064B50, 4);
        // The length of the record after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        Put(out, 44, 8);
        Put(out, 45, 2);
        Put(out, 45, 2);
        Put(out, 0, 4);
        Put(out, 0, 4);
        Put(out, listed, 8);
        Put(out, listed, 8);
        Put(out, size, 8);
        Put(out, offset(directory), 8);
        Put(out, 0x07064B50, 4);
        Put(out, 0, 4);
        Put(out, offset(record), 8);
        Put(out, 1, 4);
    }
    // Written with or without the ZIP64 records, and its fields are not capped when those are
    // present.
    Put(out, 0x06054B50, 4);
    Put(out, 0, 4);
    Put(out, listed, 2);
    Put(out, listed, 2);
    Put(out, size, 4);
    Put(out, offset(directory), 4);
    Put(out, archive.Comment.size(), 2);
    // After stands behind the comment and is not counted in the comment's length.
    return out + archive.Comment + archive.After;
}

} // namespace zpack::campaign
