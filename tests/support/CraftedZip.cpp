/*
 * Lays out ZIP archives field by field from a description, and makes the smaller pieces that go
 * into them. BuildCrafted goes over the entries twice: first it writes local headers, data and
 * descriptors and notes their offsets, then it writes the directory from those notes and closes
 * with the end record. Numbers reach the output through Put, which does no range check. The other
 * builders return byte strings that a test can place in extra fields, entry data or the gaps
 * between records, and CraftedPackage gives a well-formed start to alter.
 */
#include "support/CraftedZip.h"

#include "hash/Sha256Incremental.h"
#include "support/ZipSupport.h"

#include <zlib.h>

#include <stdexcept>

namespace zpack::test {

namespace {

// Writes the low width bytes, lowest first: 0x04034B50 in 4 bytes becomes 50 4B 03 04. Higher bits
// are dropped, so 65536 in 2 bytes becomes 00 00. The width must not exceed 8, since shifting a
// 64-bit value by 64 is undefined.
void Put(std::string& out, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out += static_cast<char>(value >> (8 * i));
}

std::string RawDeflate(const std::string& data)
{
    z_stream z{};
    // Negative window bits make zlib write bare deflate data, without its own header and checksum,
    // as ZIP entries need.
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives the worst-case size, so a single call with Z_FINISH has room to complete.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Tested after deflateEnd, so zlib's state is released before the exception leaves.
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return out;
}

std::uint32_t Crc(const std::string& data)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

} // namespace

// Names, Local and Central run in parallel, so the position found serves for all three. An unknown
// name throws, so a mistyped one cannot pass for entry 0.
std::size_t TCraftedBytes::Index(const std::string& name) const
{
    for (std::size_t i = 0; i < Names.size(); ++i) {
        if (Names[i] == name)
            return i;
    }
    throw std::runtime_error("no crafted entry " + name);
}

TCraftedBytes BuildCrafted(const TCraftedZip& zip)
{
    TCraftedBytes built;
    std::string& out = built.Bytes;
    out = zip.Prefix;
    // What the directory pass needs from the first pass. These are the real values, so a Local
    // override changes the local header and leaves the directory correct.
    struct TWritten {
        std::uint32_t Crc;
        std::uint64_t Packed;
    };
    std::vector<TWritten> written;
    for (const TCraftedEntry& entry : zip.Entries) {
        const std::string packed = entry.Deflate ? RawDeflate(entry.Data) : entry.Data;
        const std::uint32_t crc = Crc(entry.Data);
        const std::uint32_t size = entry.DeclaredSize.value_or(static_cast<std::uint32_t>(entry.Data.size()));
        // Taken before the header is written, so it points at the signature; with a Prefix of 10
        // bytes the first entry lies at 10.
        built.Local.push_back(out.size());
        built.Names.push_back(entry.Name);
        Put(out, 0x04034B50, 4);
        Put(out, entry.VersionNeeded, 2);
        Put(out, entry.Flags | (entry.Descriptor ? 0x0008 : 0), 2);
        Put(out, entry.Deflate ? 8 : 0, 2);
        Put(out, 0x5A21, 4); // a fixed DOS time and date
        // A descriptor does not zero the CRC and sizes here: the real values stay unless a test
        // overrides them.
        Put(out, entry.LocalCrc.value_or(crc), 4);
        Put(out, entry.LocalCompressedSize.value_or(static_cast<std::uint32_t>(packed.size())), 4);
        Put(out, entry.LocalUncompressedSize.value_or(size), 4);
        Put(out, entry.Name.size(), 2);
        Put(out, entry.LocalExtra.size(), 2);
        out += entry.Name + entry.LocalExtra + packed;
        if (entry.Descriptor) {
            if (entry.DescriptorSignature)
                Put(out, 0x08074B50, 4);
            // The CRC and packed size ignore the Local overrides, but the unpacked size follows
            // DeclaredSize.
            Put(out, crc, 4);
            Put(out, packed.size(), 4);
            Put(out, size, 4);
        }
        written.push_back({crc, packed.size()});
    }
    out += zip.BeforeDirectory;
    built.Directory = out.size();
    std::uint64_t listed = 0;
    for (std::size_t i = 0; i < zip.Entries.size(); ++i) {
        const TCraftedEntry& entry = zip.Entries[i];
        // Pushed for unlisted entries too, so that the indexes of Central keep matching those of
        // Entries.
        built.Central.push_back(0);
        if (!entry.InDirectory)
            continue;
        ++listed;
        built.Central.back() = out.size();
        Put(out, 0x02014B50, 4);
        Put(out, entry.VersionMadeBy, 2);
        Put(out, entry.VersionNeeded, 2);
        Put(out, entry.Flags | (entry.Descriptor && entry.DescriptorFlagInDirectory ? 0x0008 : 0), 2);
        Put(out, entry.Deflate ? 8 : 0, 2);
        Put(out, 0x5A21, 4);
        Put(out, written[i].Crc, 4);
        Put(out, written[i].Packed, 4);
        Put(out, entry.DeclaredSize.value_or(static_cast<std::uint32_t>(entry.Data.size())), 4);
        Put(out, entry.Name.size(), 2);
        Put(out, entry.CentralExtra.size(), 2);
        Put(out, 0, 2); // comment
        Put(out, 0, 2); // disk
        Put(out, 0, 2); // internal attributes
        Put(out, entry.ExternalAttributes, 4);
        Put(out, built.Local[i], 4);
        out += entry.Name + entry.CentralExtra;
    }
    // Measured before BeforeEnd is added, so bytes placed there lie outside the stated directory
    // size.
    const std::uint64_t directorySize = out.size() - built.Directory;
    out += zip.BeforeEnd;
    built.End = out.size();
    Put(out, 0x06054B50, 4);
    // Four zero bytes fill two fields of two bytes: this disk's number and the number of the disk
    // where the directory starts.
    Put(out, 0, 4);
    // Entries on this disk, then entries in total. Unlisted ones are not counted: three entries
    // with one of them hidden give 2.
    Put(out, listed, 2);
    Put(out, listed, 2);
    Put(out, directorySize, 4);
    Put(out, built.Directory, 4);
    Put(out, zip.Comment.size(), 2);
    out += zip.Comment + zip.After;
    return built;
}

// The header takes 30 bytes, so a 5-byte name with 10 bytes of data gives 45. Both size fields are
// equal because the data is not compressed.
std::string StoredLocalEntry(const std::string& name, const std::string& data)
{
    std::string out;
    Put(out, 0x04034B50, 4);
    Put(out, 20, 2);
    Put(out, 0, 2);
    Put(out, 0, 2);
    Put(out, 0x5A21, 4);
    Put(out, Crc(data), 4);
    Put(out, data.size(), 4);
    Put(out, data.size(), 4);
    Put(out, name.size(), 2);
    Put(out, 0, 2);
    return out + name + data;
}

std::string StoredDescriptor(const std::string& data)
{
    std::string out;
    Put(out, 0x08074B50, 4);
    Put(out, Crc(data), 4);
    Put(out, data.size(), 4);
    Put(out, data.size(), 4);
    return out;
}

// The length field has 2 bytes, so data must stay below 65536 bytes for it to be true.
std::string ExtraBlock(std::uint16_t id, const std::string& data)
{
    std::string block;
    Put(block, id, 2);
    Put(block, data.size(), 2);
    return block + data;
}

// The CRC ties the text to the stored name: a reader can tell that the block is stale when the
// header's bytes no longer match it.
std::string UnicodeBlockData(const std::string& stored, const std::string& text)
{
    std::string data(1, '\1');
    Put(data, Crc(stored), 4);
    return data + text;
}

// The hash is computed from the scan passed in, so it must be the same bytes as the packed entry.
// Request names go in without XML escaping, so a name with a quote or an ampersand must arrive
// already escaped.
std::string CraftedManifest(const std::string& scan, const std::vector<std::string>& requests)
{
    TSHA256Incremental digest;
    digest.Update(reinterpret_cast<const std::uint8_t*>(scan.data()), scan.size());
    std::string manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                           "<FileList xmlns=\"http://tempuri.org/XMLSchema.xsd\" TypeZ=\"Z\" Contract=\"scan.pdf\" "
                           "SHA256Hash=\"" +
                           digest.FinishUpperHex() + "\">";
    for (const std::string& request : requests)
        manifest += "<File FileName=\"" + request + "\" FileSize=\"-1\" SHA256Hash=\"NOCALC\"/>";
    return manifest + "</FileList>\r\n";
}

TCraftedZip CraftedPackage()
{
    TCraftedZip zip;
    const std::string scan = RandomText(3000, 17);
    std::string request;
    for (int i = 0; i < 200; ++i)
        request += "row " + std::to_string(i) + ";request;1\n";
    // The names here and in the manifest call must agree, and the same scan string goes to both; a
    // test that alters one side alone makes a mismatch.
    zip.Entries.push_back({.Name = "scan.pdf", .Data = scan});
    zip.Entries.push_back({.Name = "a.xls", .Data = request});
    zip.Entries.push_back({.Name = "FileList.xml", .Data = CraftedManifest(scan, {"a.xls"})});
    return zip;
}

} // namespace zpack::test
