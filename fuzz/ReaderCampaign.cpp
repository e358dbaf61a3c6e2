// The reader campaign: mutations of good packages, record by record, each run through the
// package check and, where the check says good, through every reader a receiver may unpack it
// with (tests/support/ReaderContract.h). A byte fuzzer cannot forge a CRC-32; this changes
// fields, flags, extra blocks, names, host bytes and the place of data descriptors and writes
// every CRC-32, size and offset again (CampaignModel.h), so the change reaches the readers.
// It stops at the first package the check calls good that a reader unpacks otherwise, and
// keeps it.
//
//     reader_campaign [--seconds N] [--seed N] [--findings FOLDER] [--save-good FOLDER]
//     reader_campaign --replay FOLDER
//
// --findings (default: campaign/ in the working folder) gets disagreement-<n>.zip with what
// was done to it, the check's report and every reader's run beside it (.txt); --save-good
// keeps a few good mutants of the riskier kinds, to seed the replayed corpus. --replay runs
// the check and the readers on every .zip of FOLDER and fails on a broken contract: the
// tests replay fuzz/corpus/campaign so. Exits 1 on a disagreement, 0 otherwise.
#include "CampaignModel.h"
#include "ReaderRuns.h"

#include "package/PackageCheck.h"
#include "platform/CodePage.h"
#include "support/CraftedZip.h"
#include "support/ReaderContract.h"
#include "support/TestSupport.h"
#include "zip/ZipWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace zpack;
using namespace zpack::campaign;
namespace fs = std::filesystem;

namespace {

using TRandom = std::mt19937_64;

// Returns an index from 0 to count - 1. The count is a divisor and must not be zero, so callers
// with a list that may be empty test it first. The modulo makes the result depend on the engine's
// output alone.
std::size_t Pick(TRandom& random, std::size_t count)
{
    return static_cast<std::size_t>(random() % count);
}

// The result refers into values, which must not be empty. Many callers pass a temporary vector, so
// they have to use or copy the element within the same expression.
template <typename T> const T& PickOf(TRandom& random, const std::vector<T>& values)
{
    return values[Pick(random, values.size())];
}

// Writes the low byte first, as ZIP fields are laid out: Le(0x031E, 2) gives the bytes 1E 03. Zero
// bytes are kept in the string. The width may be at most 8, since a shift by 64 bits is undefined.
std::string Le(std::uint64_t value, int width)
{
    std::string bytes;
    for (int i = 0; i < width; ++i)
        bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

// The mask limits the text to six characters, such as 0x0800, which fit the buffer with their
// terminator.
std::string Hex16(std::uint32_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

// ---- Names -----------------------------------------------------------------------------------

// The name as the receiver reads it: UTF-8 under bit 11, else CP866.
std::string Logical(const TEntry& entry)
{
    return (entry.CentralFlags & 0x0800) != 0 ? entry.CentralName : OemToAnsi(entry.CentralName);
}

// Escapes what would break a double-quoted attribute: A&B.xls becomes A&amp;amp;B.xls. Callers
// search the manifest's raw text for the result, so a name is found there if the manifest spells
// it the same way.
std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The pointer refers into the archive's entries, so it must not be used after an entry has been
// inserted. Callers test it for null, because the archive may have no entry of that name.
TEntry* Manifest(TArchive& archive)
{
    return archive.Find("FileList.xml");
}

// The entries the manifest lists as request files (not the scan, not the manifest).
std::vector<std::size_t> Requests(TArchive& archive)
{
    const TEntry* manifest = Manifest(archive);
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < archive.Entries.size(); ++i) {
        const TEntry& entry = archive.Entries[i];
        // The match is a text search for the FileName attribute with its closing quote, so a.xls
        // does not match a.xlsx. The scan is left out because the manifest names it under
        // Contract. Without a manifest the list stays empty.
        if (&entry != manifest && manifest != nullptr &&
            manifest->Plain.find("FileName=\"" + XmlEscaped(Logical(entry)) + "\"") != std::string::npos)
            found.push_back(i);
    }
    return found;
}

// The four pairings of name bytes with bit 11, two of them contradictory: UTF-8 bytes that a
// reader will take for CP866, and CP866 bytes declared as UTF-8. NameMutation casts 0 to 3 to this
// type and puts the number in its description, so the order gives those numbers their meaning.
enum class TEncoding { Cp866, Utf8, Utf8WithoutFlag, Cp866WithFlag };

// Renames entry index in both headers, and in the manifest (a File element, or Contract).
void Rename(TArchive& archive, std::size_t index, const std::string& name, TEncoding encoding)
{
    TEntry& entry = archive.Entries[index];
    // Taken before the names and flags change, because Logical reads both and the manifest still
    // holds the old spelling.
    const std::string old = XmlEscaped(Logical(entry));
    const bool utf8Bytes = encoding == TEncoding::Utf8 || encoding == TEncoding::Utf8WithoutFlag;
    const bool flag = encoding == TEncoding::Utf8 || encoding == TEncoding::Cp866WithFlag;
    // AnsiToOem puts "?" for a character that CP866 lacks, so Résumé.xls is stored as R?sum?.xls
    // while the manifest receives the name unchanged. The two then differ, and Requests no longer
    // finds the entry.
    entry.LocalName = entry.CentralName = utf8Bytes ? name : AnsiToOem(name);
    entry.LocalFlags = static_cast<std::uint16_t>(flag ? entry.LocalFlags | 0x0800 : entry.LocalFlags & ~0x0800);
    entry.CentralFlags = static_cast<std::uint16_t>(flag ? entry.CentralFlags | 0x0800 : entry.CentralFlags & ~0x0800);
    if (TEntry* manifest = Manifest(archive); manifest != nullptr && manifest != &entry) {
        // In each of the two attributes the first occurrence of the old name is replaced. The
        // search includes the quotes, but the replacement starts after the attribute prefix, so
        // the quotes stay in place.
        for (const std::string attribute : {"FileName=\"", "Contract=\""}) {
            const std::size_t at = manifest->Plain.find(attribute + old + "\"");
            if (at != std::string::npos)
                manifest->Plain.replace(at + attribute.size(), old.size(), XmlEscaped(name));
        }
    }
}

// The short (8.3) name Windows would first give name.
std::string ShortNameOf(const std::string& name)
{
    // Works on the part before the last dot, or on the whole name if there is none. For
    // request_number_one.xls the base becomes REQUEST_NUMBER_ONE, is cut to REQUES, and the result
    // is REQUES~1.XLS. The cuts count bytes, so six bytes of Cyrillic UTF-8 are three letters.
    std::string base = name.substr(0, name.rfind('.'));
    std::string extension = name.rfind('.') == std::string::npos ? "" : name.substr(name.rfind('.') + 1);
    std::string cleaned;
    for (const char c : base) {
        if (c != ' ' && c != '.')
            cleaned += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    for (char& c : extension)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return cleaned.substr(0, 6) + "~1" + (extension.empty() ? "" : "." + extension.substr(0, 3));
}

std::string NameMutation(TArchive& archive, TRandom& random)
{
    const std::vector<std::size_t> requests = Requests(archive);
    if (requests.empty())
        return "no request to rename";
    const std::size_t index = PickOf(random, requests);
    // May be the chosen entry itself. Its name then stays the same and the encoding alone may
    // change; otherwise the list below can produce two entries with equal names, or names that
    // differ in case or match a short name.
    const std::string other = Logical(archive.Entries[Pick(random, archive.Entries.size())]);
    std::string upper = other;
    for (char& c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // Names that a file system or a reader may treat specially: Windows device names, trailing
    // dots and spaces, folder parts, a drive prefix, and lengths of 255 and 256. The literal with
    // \x01 is split in two because the hex escape would otherwise take in the letter b.
    const std::vector<std::string> names = {
        upper, other, "CON.xls", "conin$", "CONOUT$.txt", "nul", "COM1.xls", "LPT9", "a.xls.", "a.xls ",
        " lead.xls", "..\\evil.xls", "dir/a.xls", "dir\\a.xls", "/abs.xls", "C:evil.xls", "Заявка №1.xls",
        "ёлка.XLS", "ЁЛКА.xls", "a\x01" "b.xls", std::string(255, 'n'), std::string(256, 'n'), "filelist.XML",
        "request_number_one.xls", ShortNameOf(other), "RE1F2A~1.XLS", "Résumé.xls", "a~1.xls", "x", "A.XLSX",
        "Скан документа.pdf", "СКАНДО~1.PDF", "evil.exe", "a.xls\\", "name with spaces .xls"};
    const std::string name = PickOf(random, names);
    const TEncoding encoding = static_cast<TEncoding>(Pick(random, 4));
    Rename(archive, index, name, encoding);
    return "entry " + std::to_string(index) + " renamed «" + name + "», encoding " +
           std::to_string(static_cast<int>(encoding));
}

// ---- Fields, flags and extra blocks ----------------------------------------------------------

std::string FlagMutation(TArchive& archive, TRandom& random)
{
    TEntry& entry = archive.Entries[Pick(random, archive.Entries.size())];
    // Bit 3, which announces a data descriptor, is not in the list; DescriptorMutation deals with
    // descriptors. Picking 11 gives 1 << 11 = 0x0800, the UTF-8 flag.
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << PickOf(random, std::vector<int>{0, 1, 2, 4, 5, 6, 11, 12, 13, 15}));
    // 0 changes the local header, 1 the central one, 2 both, so two cases of three alter how the
    // headers agree. The bit is toggled, so a second pick of the same bit can undo the first.
    const std::size_t where = Pick(random, 3);
    if (where != 1)
        entry.LocalFlags ^= bit;
    if (where != 0)
        entry.CentralFlags ^= bit;
    return "flag " + Hex16(bit) + (where == 0 ? " local" : where == 1 ? " central" : " both");
}

std::string HeaderFieldMutation(TArchive& archive, TRandom& random)
{
    TEntry& entry = archive.Entries[Pick(random, archive.Entries.size())];
    const std::vector<std::uint16_t> versions = {0, 10, 20, 45, 46, 62, 63, 0x031E, 0x00FF};
    const std::vector<std::uint8_t> hosts = {0, 1, 3, 6, 7, 10, 11, 14, 19, 30};
    // The upper 16 bits hold a Unix mode and the low byte the DOS attributes. 04755 combined with
    // 0x8000 is 0104755, a regular file with the setuid bit. Some values contradict themselves,
    // such as the regular file 0100644 with the DOS directory bit 0x10.
    const std::vector<std::uint32_t> attributes = {
        0, 0x01, 0x02, 0x10, 0x20, 0x27, 0x80, 0100644u << 16, 0100755u << 16, 04755u << 16 | 0x8000u << 16,
        040755u << 16, (040755u << 16) | 0x10, 0120777u << 16, 010644u << 16, 020644u << 16, 060644u << 16,
        0140644u << 16, 0170000u << 16, (0100644u << 16) | 0x10};
    switch (Pick(random, 4)) {
    case 0:
        entry.LocalVersion = PickOf(random, versions);
        return "local version needed " + Hex16(entry.LocalVersion);
    case 1:
        entry.CentralVersion = PickOf(random, versions);
        return "central version needed " + Hex16(entry.CentralVersion);
    case 2:
        // The host system goes in the high byte and the ZIP version in the low one: host 3 (Unix)
        // with 30 (version 3.0) gives 0x031E. The host tells a reader how to interpret the
        // external attributes.
        entry.MadeBy = static_cast<std::uint16_t>(PickOf(random, hosts) << 8 | PickOf(random, std::vector<int>{20, 30, 63}));
        return "version made by " + Hex16(entry.MadeBy);
    default:
        entry.External = PickOf(random, attributes);
        return "external attributes " + std::to_string(entry.External);
    }
}

std::string MethodMutation(TArchive& archive, TRandom& random)
{
    TEntry& entry = archive.Entries[Pick(random, archive.Entries.size())];
    // One time in eight the entry gets an explicit method number; otherwise the data switches
    // between stored and deflated. A number once set stays set when a later mutation makes that
    // switch.
    if (Pick(random, 8) == 0) {
        entry.Method = PickOf(random, std::vector<std::uint16_t>{1, 9, 12, 14, 93, 99});
        return "method number " + std::to_string(*entry.Method);
    }
    entry.Deflated = !entry.Deflated;
    return entry.Deflated ? "deflated" : "stored";
}

std::string UnicodeBlock(const std::string& stored, const std::string& text, bool rightCrc)
{
    // The layout of the Unicode Path and Unicode Comment blocks: version 1, the CRC-32 of the
    // header's own bytes, then the UTF-8 text. The CRC ties the block to the field it replaces,
    // and a reader is to ignore the block when it does not match. Flipping the lowest bit makes it
    // wrong for certain.
    return "\1" + Le(Crc32(stored) ^ (rightCrc ? 0 : 1), 4) + text;
}

std::string LibarchiveBlock(TRandom& random)
{
    const std::uint32_t mode = PickOf(random, std::vector<std::uint32_t>{0100644, 040755, 0120777, 010644, 0});
    const std::uint32_t attributes = mode << 16 | PickOf(random, std::vector<std::uint32_t>{0, 0x10, 0x20});
    // The first byte is a bit mask of the fields that follow: 1 for version made by, 2 for
    // internal attributes, 4 for external attributes. So 7 is followed by 2 + 2 + 4 bytes, and 5
    // by 2 + 4.
    switch (Pick(random, 4)) {
    case 0: return "\7" + Le(0x031E, 2) + Le(0, 2) + Le(attributes, 4);
    case 1: return "\4" + Le(attributes, 4);
    case 2: return "\5" + Le(0x0014, 2) + Le(attributes, 4);
    default: return "\1" + Le(0x031E, 2);
    }
}

std::string ExtraMutation(TArchive& archive, TRandom& random)
{
    TEntry& entry = archive.Entries[Pick(random, archive.Entries.size())];
    const std::string name = entry.CentralName;
    TBlock block;
    std::string what;
    switch (Pick(random, 10)) {
    case 0:
        // The text is the entry's present name, a program's name or a device name, with a matching
        // CRC three times in four. A reader that honours the block then unpacks under another name
        // than one that ignores it.
        block = {0x7075, UnicodeBlock(name, PickOf(random, std::vector<std::string>{Logical(entry), "evil.exe", "CON.xls"}),
                                      Pick(random, 4) != 0)};
        what = "Unicode Path";
        break;
    case 1: block = {0x6375, UnicodeBlock(entry.Comment, "comment", Pick(random, 2) != 0)}; what = "Unicode Comment"; break;
    case 2: block = {0x6C78, LibarchiveBlock(random)}; what = "libarchive"; break;
    // Four reserved bytes, then attribute tag 1 with its length of 24, which covers the three
    // 8-byte file times.
    case 3: block = {0x000A, Le(0, 4) + Le(1, 2) + Le(24, 2) + std::string(24, '\1')}; what = "NTFS"; break;
    case 4: block = {0x5455, "\3" + Le(1600000000, 4) + Le(1600000000, 4)}; what = "timestamp"; break;
    case 5: block = {0x7875, "\1\4" + Le(0, 4) + "\4" + Le(0, 4)}; what = "Unix owner"; break;
    case 6: block = {0x9901, Le(2, 2) + "AE\3" + Le(8, 2)}; what = "AES"; break;
    case 7:
        // A ZIP64 block is meant to carry values for header fields that are at their cap. The
        // optional second value is deliberately off by 7: for 10 bytes of data the block holds 10
        // and 17, so a reader that takes it shows itself by a wrong size.
        block = {0x0001, Le(entry.Plain.size(), 8) + (Pick(random, 2) != 0 ? Le(entry.Plain.size() + 7, 8) : "")};
        what = "ZIP64 with values for fields not capped";
        break;
    // Describes a symbolic link: mode 0120777 and the target's length, 11, which must agree with
    // the target text at the end.
    case 8: block = {0x756E, Le(0, 4) + Le(0120777, 2) + Le(11, 4) + Le(0, 4) + "/etc/passwd"}; what = "ASi Unix"; break;
    default: {
        // A random number may also hit a known block type, whose reader then gets 0 to 23 bytes of
        // noise as its content.
        block.Id = static_cast<std::uint16_t>(random());
        const std::size_t size = Pick(random, 24);
        for (std::size_t i = 0; i < size; ++i)
            block.Data += static_cast<char>(random());
        what = "block " + Hex16(block.Id);
    }
    }
    const std::size_t where = Pick(random, 3);
    // Blocks are appended, so several mutations of one entry can leave it with two blocks of the
    // same type, or with differing blocks in its two headers.
    if (where != 1)
        entry.LocalBlocks.push_back(block);
    if (where != 0)
        entry.CentralBlocks.push_back(block);
    return what + (where == 0 ? " in the local header" : where == 1 ? " in the central header" : " in both");
}

std::string SizeMutation(TArchive& archive, TRandom& random)
{
    TEntry& entry = archive.Entries[Pick(random, archive.Entries.size())];
    // Each case toggles one switch, so drawing the same one twice on an entry restores it. Local
    // and central fields switch separately, which lets the two headers state the same size in
    // different ways. The offset has a central switch alone, as a local header has no such field.
    switch (Pick(random, 6)) {
    case 0: entry.LocalCapSize = !entry.LocalCapSize; return "local size capped to ZIP64";
    case 1: entry.LocalCapPacked = !entry.LocalCapPacked; return "local packed size capped to ZIP64";
    case 2: entry.CentralCapSize = !entry.CentralCapSize; return "central size capped to ZIP64";
    case 3: entry.CentralCapPacked = !entry.CentralCapPacked; return "central packed size capped to ZIP64";
    case 4: entry.CentralCapOffset = !entry.CentralCapOffset; return "central offset capped to ZIP64";
    default: archive.Zip64End = !archive.Zip64End; return "ZIP64 end records";
    }
}

std::string DescriptorMutation(TArchive& archive, TRandom& random)
{
    TEntry& entry = archive.Entries[Pick(random, archive.Entries.size())];
    // The cast relies on TDescriptor having the values 0 to 4; a change to that enumeration needs
    // this count changed too.
    entry.Descriptor = static_cast<TDescriptor>(Pick(random, 5));
    // One time in three the directory does not announce the descriptor, so a reader that goes by
    // the directory and one that goes by the local header are told different things.
    entry.DescriptorInDirectory = Pick(random, 3) != 0;
    entry.LocalZeros = Pick(random, 2) != 0;
    return "descriptor " + std::to_string(static_cast<int>(entry.Descriptor)) +
           (entry.DescriptorInDirectory ? "" : ", local header alone") + (entry.LocalZeros ? ", local zeros" : "");
}

// A stored entry whose data holds a descriptor signature and the CRC-32 of the data before it,
// with or without a local header after it: where a streaming reader ends the entry.
std::string InnerDescriptorMutation(TArchive& archive, TRandom& random)
{
    const std::vector<std::size_t> requests = Requests(archive);
    if (requests.empty())
        return "no request";
    TEntry& entry = archive.Entries[PickOf(random, requests)];
    // Deflated data marks its own end, but stored data does not. With a descriptor behind it, a
    // streaming reader has to look for the signature, which is what the planted one imitates.
    entry.Deflated = false;
    entry.Descriptor = Pick(random, 2) != 0 ? TDescriptor::Signed32 : TDescriptor::Signed64;
    // The cut may fall anywhere from the start to the very end of the data, hence the + 1.
    const std::string before = entry.Plain.substr(0, Pick(random, entry.Plain.size() + 1));
    // Chosen apart from the entry's real descriptor, so the planted one may have sizes of the
    // other width. After 100 bytes of data it is 4 + 4 + 4 + 4 = 16 bytes long, or 24 when wide,
    // and states 100 for both sizes.
    const bool wide = Pick(random, 2) != 0;
    std::string inner = "PK\7\x08" + Le(Crc32(before) ^ (Pick(random, 5) == 0 ? 1 : 0), 4) +
                        Le(before.size(), wide ? 8 : 4) + Le(before.size(), wide ? 8 : 4);
    // A whole local entry directly after the planted descriptor makes the false end look
    // convincing: a reader that stops there goes on to unpack evil.exe.
    if (Pick(random, 2) != 0)
        inner += test::StoredLocalEntry("evil.exe", "MZ evil");
    entry.Plain = before + inner + entry.Plain.substr(before.size());
    return "descriptor signature inside stored data at " + std::to_string(before.size());
}

std::string LayoutMutation(TArchive& archive, TRandom& random)
{
    switch (Pick(random, 8)) {
    case 0: {
        TEntry hidden;
        hidden.Plain = "MZ evil program";
        hidden.LocalName = hidden.CentralName = "evil.exe";
        hidden.Listed = false;
        const std::size_t at = Pick(random, archive.Entries.size() + 1);
        archive.Entries.insert(archive.Entries.begin() + static_cast<std::ptrdiff_t>(at), hidden);
        // Directory holds indexes into Entries, so those at or behind the insertion point move up
        // by one. With {0, 1, 2} and an insertion at 1 it becomes {0, 2, 3}; the new index 1 is
        // appended afterwards, or it would be shifted as well.
        for (std::size_t& index : archive.Directory)
            index += index >= at;
        archive.Directory.push_back(at);
        return "unlisted entry at " + std::to_string(at);
    }
    case 1:
        archive.Prefix = std::string(Pick(random, 200) + 1, 'J');
        // Half of the time the shift cancels the prefix, as though the bytes had been put before a
        // finished package whose offsets nobody adjusted.
        if (Pick(random, 2) != 0)
            archive.OffsetShift = -static_cast<std::int64_t>(archive.Prefix.size());
        return "prefix of " + std::to_string(archive.Prefix.size()) + " bytes";
    // The length can pass 65535, the longest archive comment, so the end record may lie beyond the
    // stretch at the file's end that readers usually search for it.
    case 2: archive.After = std::string(Pick(random, 70000), '\0'); return std::to_string(archive.After.size()) + " zeros after";
    case 3: archive.After = std::string(Pick(random, 20), '\0') + "x"; return "junk after";
    case 4:
        // The second text contains the signature of the end record, which a reader searching
        // backwards meets before the real one.
        archive.Comment = PickOf(random, std::vector<std::string>{"submission", "PK\5\6 inside", std::string(300, 'c')});
        return "archive comment";
    case 5:
        if (archive.Directory.size() > 1)
            std::swap(archive.Directory[0], archive.Directory[archive.Directory.size() - 1]);
        return "directory order";
    case 6: archive.Directory.push_back(PickOf(random, archive.Directory)); return "a central header twice";
    default: archive.BeforeDirectory = "gap"; return "bytes before the directory";
    }
}

std::string ManifestMutation(TArchive& archive, TRandom& random)
{
    TEntry* manifest = Manifest(archive);
    if (manifest == nullptr)
        return "no manifest";
    std::string& text = manifest->Plain;
    // Points at the attribute, whose prefix is 10 characters long. If it is at 20 in
    // encoding="utf-8", the value starts at 30, its closing quote is at 35, and the length
    // replaced is 35 - 20 - 10 = 5. The document's bytes are not converted, so the declaration may
    // no longer describe them.
    const std::size_t declaration = text.find("encoding=\"");
    switch (Pick(random, 4)) {
    case 0:
        if (declaration != std::string::npos)
            text.replace(declaration + 10, text.find('"', declaration + 10) - declaration - 10,
                         PickOf(random, std::vector<std::string>{"utf8", "utf-8", "UTF8", "ISO-8859-1", "cp866"}));
        return "declared encoding";
    case 1: text = "\xEF\xBB\xBF" + text; return "byte-order mark";
    case 2: {
        // The space after File keeps the search from stopping at FileList. The copied range runs
        // through the closing "/>", hence the + 2, and is inserted in front of the original.
        const std::size_t at = text.find("<File ");
        if (at != std::string::npos)
            text.insert(at, text.substr(at, text.find("/>", at) + 2 - at));
        return "a File element twice";
    }
    default: {
        // Removes the first File element from the list while its archive entry stays, so the
        // package holds a file that the manifest does not mention.
        const std::size_t at = text.find("<File ");
        if (at != std::string::npos)
            text.erase(at, text.find("/>", at) + 2 - at);
        return "a File element left out";
    }
    }
}

// Apply changes the archive in place and returns a description for the record. A mutation that
// finds nothing to work on says so and leaves the archive alone. Name is the key for the count of
// good packages, so rows with equal names are counted together.
struct TMutation {
    const char* Name;
    std::string (*Apply)(TArchive& archive, TRandom& random);
};

// A row is drawn with equal chance, so listing a kind twice doubles its weight: extra and
// descriptor come up 2 times in 12, the other kinds once in 12.
const TMutation kMutations[] = {
    {"name", NameMutation},         {"flag", FlagMutation},
    {"field", HeaderFieldMutation}, {"method", MethodMutation},
    {"extra", ExtraMutation},       {"extra", ExtraMutation},
    {"size", SizeMutation},         {"descriptor", DescriptorMutation},
    {"descriptor", DescriptorMutation}, {"inner descriptor", InnerDescriptorMutation},
    {"layout", LayoutMutation},     {"manifest", ManifestMutation},
};

// ---- Seeds -----------------------------------------------------------------------------------

std::vector<std::string> SeedPackages()
{
    std::vector<std::string> seeds;
    // Starts from a fresh crafted package on each call, so the variants below do not build on one
    // another.
    const auto crafted = [&](const std::function<void(test::TCraftedZip&)>& craft) {
        test::TCraftedZip zip = test::CraftedPackage();
        craft(zip);
        seeds.push_back(test::BuildCrafted(zip).Bytes);
    };
    crafted([](test::TCraftedZip&) {});
    crafted([](test::TCraftedZip& zip) {
        for (auto& entry : zip.Entries)
            entry.Deflate = false;
    });
    crafted([](test::TCraftedZip& zip) {
        for (auto& entry : zip.Entries)
            entry.Descriptor = true;
    });
    crafted([](test::TCraftedZip& zip) {
        // The entry's name is stored in CP866 while the manifest lists it in UTF-8. The manifest
        // is rebuilt in the last entry from the first entry's data, so this depends on the order
        // of entries in CraftedPackage.
        zip.Entries[1].Name = AnsiToOem("Заявка.xls");
        zip.Entries.back().Data = test::CraftedManifest(zip.Entries[0].Data, {"Заявка.xls"});
    });
    // The common writers on the files of the good packages' test.
    test::TTestDir sources;
    test::WriteSourceFiles(sources);
    const std::string in = sources / "in";
    const std::vector<std::string> commands = {
        "python3 -c \"import sys, zipfile\nwith zipfile.ZipFile('../out.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for n in sys.argv[1:]: z.write(n)\" " + std::string(test::kSourceFiles),
        "python3 -c \"import sys, zipfile\nwith zipfile.ZipFile('../out.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for n in sys.argv[1:]:\n        with z.open(n, 'w', force_zip64=True) as w: w.write(open(n, 'rb').read())\" " +
            std::string(test::kSourceFiles),
        "7z a -tzip -bd -bso0 ../out.zip " + std::string(test::kSourceFiles),
        "bsdtar --format zip -cf - " + std::string(test::kSourceFiles) + " > ../out.zip",
    };
    for (const std::string& command : commands) {
        // 7z adds to an archive that already exists, and a failed command would leave the previous
        // writer's output in place, so the old file goes first.
        fs::remove(sources / "out.zip");
        // The commands run inside the source folder, so that entry names carry no folder part;
        // that is why they write to ../out.zip. A writer that fails contributes no seed, and the
        // run goes on.
        if (test::RunCommand("cd " + test::ShellQuote(in) + " && " + command) == 0)
            seeds.push_back(test::ReadFile(sources / "out.zip"));
    }
    TZipWriter writer;
    for (const char* name : {"scan.pdf", "a.xls", "Заявка.xls", "FileList.xml"})
        writer.AddSourceFile(in + "/" + name, name);
    if (writer.BuildArchive(sources / "ours.zip") == TArchiveBuildResult::abrDone)
        seeds.push_back(test::ReadFile(sources / "ours.zip"));
    for (const auto& file : fs::directory_iterator(ZPACK_WRITER_PACKAGES)) {
        if (file.path().extension() == ".zip")
            seeds.push_back(test::ReadFile(file.path().string()));
    }
    return seeds;
}

// ---- The run ---------------------------------------------------------------------------------

struct TVerdict {
    // Stays false for a package the check refuses. An empty Breach alone does not mean that the
    // readers were run, so look at Good as well.
    bool Good = false;
    std::string Breach; // empty: the readers keep the contract (or the check says bad)
    std::string Record; // the check's report and every reader's run
};

TVerdict Judge(const std::string& path, const fs::path& folder)
{
    TVerdict verdict;
    const TPackageCheck check = CheckPackage(path);
    verdict.Good = check.Good();
    verdict.Record = "check: " + check.Verdict() + test::FindingsText(check) + "\n";
    // The contract covers packages the check accepts, so the costly reader runs are skipped for
    // the others, and the record then holds the check's report alone.
    if (!verdict.Good)
        return verdict;
    for (const test::TReaderRun& run : test::UnpackWithEveryReader(path, folder.string())) {
        verdict.Record += test::Describe(run) + "\n";
        // The first breach is the one kept, with that reader's output, but the loop goes on so
        // that the record shows how the remaining readers took the same package.
        if (const std::string breach = test::ContractBreach(check, run); !breach.empty() && verdict.Breach.empty())
            verdict.Breach = breach + "\n" + run.Output;
    }
    return verdict;
}

int Replay(const fs::path& folder, const fs::path& work)
{
    std::vector<fs::path> files;
    for (const auto& file : fs::directory_iterator(folder)) {
        if (file.path().extension() == ".zip")
            files.push_back(file.path());
    }
    // Directory iteration has no fixed order. Sorting makes the replay report the same first
    // failure each time.
    std::sort(files.begin(), files.end());
    std::size_t good = 0;
    for (const fs::path& file : files) {
        const TVerdict verdict = Judge(file.string(), work / "readers");
        // The bool adds 0 or 1. Packages the check refuses pass the replay too, since a breach
        // needs a good verdict; the closing message gives both counts.
        good += verdict.Good;
        if (!verdict.Breach.empty()) {
            std::printf("replay: %s breaks the contract: %s\n%s", file.c_str(), verdict.Breach.c_str(),
                        verdict.Record.c_str());
            return 1;
        }
    }
    std::printf("replay: %zu packages (%zu good), every reader kept the contract\n", files.size(), good);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 60;
    // Random unless --seed is given. The campaign prints it at the start, so that a run's choices
    // can be repeated.
    std::uint64_t seed = std::random_device{}();
    fs::path findings = "campaign";
    fs::path saveGood;
    fs::path replay;
    // Options are read as pairs of name and value. A last option without a value is ignored, and a
    // pair with an unknown name is skipped without a message.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (option == "--seed")
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (option == "--findings")
            findings = argv[i + 1];
        else if (option == "--save-good")
            saveGood = argv[i + 1];
        else if (option == "--replay")
            replay = argv[i + 1];
    }
    if (!test::EveryReaderPresent()) {
        std::fprintf(stderr, "reader_campaign: unzip, 7z, bsdtar and python3 are needed\n");
        // A separate exit code, so that missing tools are not mistaken for a disagreement, which
        // exits with 1.
        return 2;
    }
    test::TTestDir work;
    // Replay returns before the findings folder is made and before the seeds are built, so it
    // needs neither.
    if (!replay.empty())
        return Replay(replay, work.Path());

    fs::create_directories(findings);
    std::vector<TArchive> seeds;
    for (const std::string& bytes : SeedPackages()) {
        const std::string path = work / "seed.zip";
        test::WriteFile(path, bytes);
        const std::optional<TArchive> archive = ParseArchive(bytes);
        // A seed must be one that the model can parse and the check accepts. Mutants of a refused
        // package would mostly be refused as well, and the readers would not get to run.
        if (archive && CheckPackage(path).Good())
            seeds.push_back(*archive);
    }
    std::printf("reader campaign: seed %llu, %zu good seed packages, %.0f s\n", static_cast<unsigned long long>(seed),
                seeds.size(), seconds);
    TRandom random(seed);
    const auto start = std::chrono::steady_clock::now();
    auto report = start;
    std::uint64_t executions = 0;
    std::uint64_t good = 0;
    std::uint64_t saved = 0;
    std::map<std::string, std::uint64_t> goodBy;
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    while (elapsed() < seconds) {
        // A copy, so that mutations do not pile up in the seed. The draw needs at least one seed,
        // as Pick divides by the count.
        TArchive archive = seeds[Pick(random, seeds.size())];
        std::string done;
        std::vector<std::string> kinds;
        // Applies one to three mutations in turn. A later one sees the changes of those before it,
        // for instance a renamed entry or a manifest that has lost an element.
        for (std::size_t n = 1 + Pick(random, 3); n > 0; --n) {
            const TMutation& mutation = kMutations[Pick(random, std::size(kMutations))];
            done += std::string(mutation.Name) + ": " + mutation.Apply(archive, random) + "\n";
            kinds.push_back(mutation.Name);
        }
        // The same file is overwritten in each round, so a package worth keeping has to be copied
        // out before the next one.
        const std::string path = work / "mutant.zip";
        test::WriteFile(path, WriteArchive(archive));
        const TVerdict verdict = Judge(path, work / "readers");
        ++executions;
        if (verdict.Good) {
            ++good;
            // Counts mutations, not packages: a package with two extra blocks adds 2 to that kind,
            // and the sums at the end can exceed the number of good packages.
            for (const std::string& kind : kinds)
                ++goodBy[kind];
            // Saves at most 40 packages, about one in 20 of the good ones, and at least two
            // mutations are needed. The draw happens solely when saving is on and the limit is not
            // reached, so a seed run with --save-good takes another course than the same seed
            // without it.
            if (!saveGood.empty() && saved < 40 && Pick(random, 20) == 0 && kinds.size() > 1) {
                fs::create_directories(saveGood);
                // The counter goes up here, and the text file below uses the new value, so both
                // files of a pair carry the same number.
                fs::copy_file(path, saveGood / ("good-" + std::to_string(++saved) + ".zip"),
                              fs::copy_options::overwrite_existing);
                test::WriteFile((saveGood / ("good-" + std::to_string(saved) + ".txt")).string(), done + verdict.Record);
            }
        }
        if (!verdict.Breach.empty()) {
            // Named after the number of packages tried, so another run that stops at the same
            // count overwrites the files in a shared findings folder.
            const std::string name = "disagreement-" + std::to_string(executions);
            fs::copy_file(path, findings / (name + ".zip"), fs::copy_options::overwrite_existing);
            test::WriteFile((findings / (name + ".txt")).string(), done + "\n" + verdict.Record + "\n" + verdict.Breach);
            std::printf("reader campaign: a disagreement after %llu packages (%s):\n%s%s\n",
                        static_cast<unsigned long long>(executions), (findings / (name + ".zip")).c_str(), done.c_str(),
                        verdict.Breach.c_str());
            return 1;
        }
        if (std::chrono::steady_clock::now() - report > std::chrono::seconds(60)) {
            report = std::chrono::steady_clock::now();
            std::printf("reader campaign: %.0f s, %llu packages, %llu good\n", elapsed(),
                        static_cast<unsigned long long>(executions), static_cast<unsigned long long>(good));
            // Output to a file or pipe is buffered, so without the flush a long run would show its
            // progress late.
            std::fflush(stdout);
        }
    }
    std::printf("reader campaign: %llu packages in %.0f s, %llu good (all read alike by every reader), "
                "no disagreement\n",
                static_cast<unsigned long long>(executions), elapsed(), static_cast<unsigned long long>(good));
    for (const auto& [kind, count] : goodBy)
        std::printf("  good packages with a mutation of kind %s: %llu\n", kind.c_str(),
                    static_cast<unsigned long long>(count));
    return 0;
}
