// The reader's directory side: the end records, the central directory and the layout of the
// entries in the file.
#include "zip/ZipReader.h"

#include "platform/CodePage.h"
#include "zip/ZipConsts.h"
#include "zip/ZipReaderBytes.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string_view>
#include <type_traits>

namespace zpack {

using namespace zipreader;

namespace zipreader {

std::string Hex32(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string DecodeName(const std::string& raw, bool utf8)
{
    if (!utf8)
        return OemToAnsi(raw);
    std::string name;
    for (std::size_t i = 0; i < raw.size();) {
        const long codePoint = NextCodePoint(raw, i);
        AppendUtf8(name, codePoint < 0 ? 0xFFFD : codePoint);
    }
    return name;
}

} // namespace zipreader

namespace {

constexpr std::uint64_t kMaxCommentLength = 0xFFFF;
// The directory and the local headers are read through a window of this size (a header
// with its texts is at most 46 + 3 * 65535 bytes, well below it).
constexpr std::size_t kDirectoryWindow = 1 << 20;
constexpr std::size_t kHeaderWindow = 64 * 1024;

const char* const kEndRecord = "Запись конца центрального каталога";
const char* const kLocator = "Указатель на запись конца каталога ZIP64";
const char* const kZip64EndRecord = "Запись конца каталога ZIP64";
const char* const kDirectory = "Центральный каталог";
const char* const kEndRecordWhat = "запись конца каталога";
const char* const kZip64EndRecordWhat = "запись конца каталога ZIP64";

// "1 байт не принадлежит", "3 байта не принадлежат", "5 байт не принадлежат".
std::string BytesNotBelonging(std::uint64_t count)
{
    const std::uint64_t last = count % 10;
    const std::uint64_t lastTwo = count % 100;
    const bool one = last == 1 && lastTwo != 11;
    const bool few = last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
    return std::to_string(count) + (one ? " байт не принадлежит" : few ? " байта не принадлежат" : " байт не принадлежат");
}

// "1 байт", "3 байта", "5 байт".
std::string ByteCount(std::uint64_t count)
{
    const std::uint64_t last = count % 10;
    const std::uint64_t lastTwo = count % 100;
    const bool few = last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
    return std::to_string(count) + (last == 1 && lastTwo != 11 ? " байт" : few ? " байта" : " байт");
}

std::string HeaderRecord(std::size_t index)
{
    return "Заголовок записи № " + std::to_string(index + 1) + " в центральном каталоге";
}


} // namespace

bool TZipReaderEntry::Utf8Name() const
{
    return (Flags & kZipFlagUtf8) != 0;
}

std::uint32_t TZipReaderEntry::UnixFileType() const
{
    return (ExternalAttributes >> 16) & kZipUnixTypeMask;
}

TZipEntryType ZipAttributesType(std::uint32_t externalAttributes)
{
    const std::uint32_t type = (externalAttributes >> 16) & kZipUnixTypeMask;
    if (type == kZipUnixSymlink)
        return TZipEntryType::zetSymlink;
    if (type == kZipUnixDirectory || (externalAttributes & kZipDosDirectory) != 0)
        return TZipEntryType::zetFolder;
    if (type != 0 && type != kZipUnixRegular)
        return TZipEntryType::zetSpecial;
    return TZipEntryType::zetFile;
}

TZipEntryType TZipReaderEntry::Type() const
{
    const TZipEntryType type = ZipAttributesType(ExternalAttributes);
    if (type == TZipEntryType::zetFile && !RawName.empty() && RawName.back() == '/')
        return TZipEntryType::zetFolder;
    return type;
}

std::string QuoteEntryName(const std::string& name)
{
    std::string quoted = "«";
    quoted.reserve(name.size() + 4);
    // Runs of characters that stay as they are are copied whole: a report may quote hundreds of
    // thousands of names.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        const long codePoint = NextCodePoint(name, i);
        if (codePoint < 0x20 || codePoint == 0x7F) {
            quoted.append(name, kept, start - kept);
            quoted += "\\x" + HexByte(static_cast<unsigned char>(name[start]));
            kept = i;
        }
    }
    quoted.append(name, kept, name.size() - kept);
    return quoted + "»";
}

TZipReader::TZipReader(TStream& stream) : stream_(stream)
{
    const std::int64_t size = stream_.Size();
    archiveSize_ = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    ReadEndRecords();
    ReadCentralDirectory();
    CheckLayout();
}

void TZipReader::ReadAt(std::uint64_t offset, void* buffer, std::size_t count)
{
    if (stream_.Seek(static_cast<std::int64_t>(offset), TSeekOrigin::soBeginning) != static_cast<std::int64_t>(offset))
        throw EReadError(kStreamReadError);
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const auto chunk = static_cast<std::int32_t>(std::min<std::size_t>(count, 1 << 30));
        stream_.ReadBuffer(out, chunk);
        out += chunk;
        count -= static_cast<std::size_t>(chunk);
    }
}

std::string TZipReader::ReadBytesAt(std::uint64_t offset, std::size_t count)
{
    std::string bytes(count, '\0');
    ReadAt(offset, bytes.data(), count);
    return bytes;
}

void TZipReader::ReadEndRecords()
{
    using E = TEndOfCentralDirLayout;
    if (archiveSize_ < E::Size)
        throw EZipReader("Файл длиной " + std::to_string(archiveSize_) +
                         " байт короче записи конца центрального каталога: это не ZIP-архив.");

    // The end record is the last one whose comment reaches to the end of the file, or to the
    // zero bytes that end it. Every reader looks for it in the last 64 KiB + 22 bytes (Python's
    // zipfile no further), and none takes a zero byte for a record.
    const std::uint64_t tailSize = std::min<std::uint64_t>(archiveSize_, E::Size + kMaxCommentLength);
    const std::uint64_t tailStart = archiveSize_ - tailSize;
    const std::string tail = ReadBytesAt(tailStart, static_cast<std::size_t>(tailSize));
    std::size_t zerosFrom = tail.size();
    while (zerosFrom > 0 && tail[zerosFrom - 1] == '\0')
        --zerosFrom;
    // Where the record at offset ends with its comment, if it is a record that fits.
    const auto recordEnd = [&](std::size_t offset) -> std::optional<std::size_t> {
        if (Get32(Bytes(tail, offset)) != kEndOfCentralDirSignature)
            return std::nullopt;
        const std::size_t end = offset + E::Size + Get16(Bytes(tail, offset + E::CommentLength));
        return end <= tail.size() ? std::optional(end) : std::nullopt;
    };
    std::size_t at = static_cast<std::size_t>(tailSize - E::Size) + 1;
    std::optional<std::size_t> misfit; // the last record that something else than zeros follows
    bool found = false;
    while (at-- > 0) {
        const std::optional<std::size_t> end = recordEnd(at);
        if (end && *end >= zerosFrom) {
            found = true;
            break;
        }
        if (end && !misfit)
            misfit = at;
    }
    if (!found && misfit)
        Fail(kEndRecord, tailStart + *misfit,
             "за ней и её комментарием ещё " + ByteCount(tail.size() - *recordEnd(*misfit)) +
                 ", и не все они нулевые: там может лежать другой архив или запись, которую найдут другие программы");
    if (!found)
        throw EZipReader("Запись конца центрального каталога не найдена: файл обрезан или это не ZIP-архив.");

    const std::uint8_t* end = Bytes(tail, at);
    endRecordOffset_ = tailStart + at;
    endRecordEnd_ = tailStart + *recordEnd(at);
    archiveComment_ = tail.substr(at + E::Size, Get16(end + E::CommentLength));
    // Some programs take the last end-record signature in the file, whatever its comment
    // length: one in the comment would lead them to another directory.
    const char signature[] = {'P', 'K', 5, 6};
    if (const std::size_t other = archiveComment_.find(std::string_view(signature, 4)); other != std::string::npos)
        Fail(kEndRecord, endRecordOffset_,
             "в комментарии архива, по смещению " + std::to_string(endRecordOffset_ + E::Size + other) +
                 ", есть сигнатура ещё одной записи конца каталога: другие программы прочтут по ней другой каталог");
    // Nor may it lie in the comment of an earlier one that reaches the end as well: which of
    // the two a program takes is up to it.
    for (std::size_t outer = 0; outer < at; ++outer) {
        if (const std::optional<std::size_t> outerEnd = recordEnd(outer); outerEnd && *outerEnd >= zerosFrom)
            Fail(kEndRecord, endRecordOffset_,
                 "она лежит в комментарии другой записи конца каталога (смещение " +
                     std::to_string(tailStart + outer) + "): другие программы прочтут по той другой каталог");
    }
    if (Get16(end + E::ThisDisk) != 0 || Get16(end + E::CentralDirDisk) != 0)
        Fail(kEndRecord, endRecordOffset_, "архив из нескольких томов, такие не читаются");
    const std::uint16_t entriesOnDisk = Get16(end + E::EntriesOnDisk);
    const std::uint16_t totalEntries = Get16(end + E::TotalEntries);
    if (entriesOnDisk != totalEntries)
        Fail(kEndRecord, endRecordOffset_,
             "число записей на томе (" + std::to_string(entriesOnDisk) + ") не равно общему (" +
                 std::to_string(totalEntries) + ")");
    entryCount_ = totalEntries;
    centralDirSize_ = Get32(end + E::CentralDirSize);
    centralDirOffset_ = Get32(end + E::CentralDirOffset);
    directoryEnd_ = endRecordOffset_;
    ReadZip64EndRecords();

    // The directory ends where the end records begin: bytes between them could hold another
    // directory that other programs find.
    if (centralDirOffset_ > directoryEnd_ || centralDirSize_ > directoryEnd_ - centralDirOffset_)
        Fail(kDirectory, centralDirOffset_,
             std::to_string(centralDirSize_) + " байт каталога не помещаются перед записью конца каталога (смещение " +
                 std::to_string(directoryEnd_) + ")");
    if (centralDirOffset_ + centralDirSize_ != directoryEnd_)
        Fail(kDirectory, centralDirOffset_,
             "каталог кончается на смещении " + std::to_string(centralDirOffset_ + centralDirSize_) +
                 ", а " + (zip64End_ ? kZip64EndRecordWhat : kEndRecordWhat) + " начинается на смещении " +
                 std::to_string(directoryEnd_) + ": " +
                 BytesNotBelonging(directoryEnd_ - centralDirOffset_ - centralDirSize_) +
                 " ни одной записи, там может лежать другой каталог");
    if (entryCount_ > centralDirSize_ / TCentralFileHeaderLayout::Size)
        Fail(kDirectory, centralDirOffset_,
             std::to_string(entryCount_) + " записей не помещаются в " + std::to_string(centralDirSize_) + " байт");
}

void TZipReader::ReadZip64EndRecords()
{
    // A ZIP64 archive has the locator right before the end record.
    using L = TZip64LocatorLayout;
    if (endRecordOffset_ < L::Size)
        return;
    const std::uint64_t locatorOffset = endRecordOffset_ - L::Size;
    const std::string locator = ReadBytesAt(locatorOffset, L::Size);
    if (Get32(Bytes(locator)) != kZip64EndOfCentralDirLocatorSignature)
        return;
    zip64End_ = true;
    if (Get32(Bytes(locator, L::Zip64EndDisk)) != 0 || Get32(Bytes(locator, L::TotalDisks)) > 1)
        Fail(kLocator, locatorOffset, "архив из нескольких томов, такие не читаются");
    using Z = TZip64EndLayout;
    const std::uint64_t zip64Offset = Get64(Bytes(locator, L::Zip64EndOffset));
    if (zip64Offset > locatorOffset || locatorOffset - zip64Offset < Z::Size)
        Fail(kLocator, locatorOffset,
             "запись конца каталога ZIP64 указана по смещению " + std::to_string(zip64Offset) + ", где ей нет места");
    const std::string record = ReadBytesAt(zip64Offset, Z::Size);
    const std::uint8_t* z = Bytes(record);
    if (Get32(z) != kZip64EndOfCentralDirSignature)
        Fail(kZip64EndRecord, zip64Offset, "нет сигнатуры записи");
    // The record (with its extensible data, if any) reaches the locator exactly.
    const std::uint64_t recordSize = Get64(z + Z::RecordSize);
    if (recordSize != locatorOffset - zip64Offset - Z::VersionMadeBy)
        Fail(kZip64EndRecord, zip64Offset,
             "размер записи " + std::to_string(recordSize) + " не сходится с её местом в файле");
    if (Get32(z + Z::ThisDisk) != 0 || Get32(z + Z::CentralDirDisk) != 0)
        Fail(kZip64EndRecord, zip64Offset, "архив из нескольких томов, такие не читаются");
    const std::uint64_t onDisk = Get64(z + Z::EntriesOnDisk);
    const std::uint64_t total = Get64(z + Z::TotalEntries);
    if (onDisk != total)
        Fail(kZip64EndRecord, zip64Offset,
             "число записей на томе (" + std::to_string(onDisk) + ") не равно общему (" + std::to_string(total) + ")");
    const std::uint64_t size64 = Get64(z + Z::CentralDirSize);
    const std::uint64_t offset64 = Get64(z + Z::CentralDirOffset);
    // A value of the end record that is not capped must be the same one.
    if ((entryCount_ != kZipMax16 && entryCount_ != total) ||
        (centralDirSize_ != kZipMax32 && centralDirSize_ != size64) ||
        (centralDirOffset_ != kZipMax32 && centralDirOffset_ != offset64))
        Fail(kEndRecord, endRecordOffset_, "значения не совпадают с записью конца каталога ZIP64");
    entryCount_ = total;
    centralDirSize_ = size64;
    centralDirOffset_ = offset64;
    directoryEnd_ = zip64Offset;
}

void TZipReader::ReadCentralDirectory()
{
    using C = TCentralFileHeaderLayout;
    const std::uint64_t end = centralDirOffset_ + centralDirSize_;
    TReadWindow window([this](std::uint64_t offset, void* buffer, std::size_t count) { ReadAt(offset, buffer, count); },
                       end, kDirectoryWindow);
    // The count is a claim, but one the directory's size has been checked to hold (46 bytes a
    // header at least): room for it is bounded by the file.
    entries_.reserve(static_cast<std::size_t>(entryCount_));
    judgedExtraLengths_.reserve(static_cast<std::size_t>(entryCount_));
    std::uint64_t at = centralDirOffset_;
    for (std::uint64_t i = 0; i < entryCount_; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (end - at < C::Size)
            Fail(HeaderRecord(index), at, "заголовок выходит за конец каталога");
        const std::uint8_t* h = window.At(at, C::Size);
        if (Get32(h) != kCentralFileHeaderSignature)
            Fail(HeaderRecord(index), at, "нет сигнатуры заголовка");
        TZipReaderEntry entry;
        entry.Index = index;
        entry.CentralHeaderOffset = at;
        entry.VersionMadeBy = Get16(h + C::VersionMadeBy);
        entry.VersionNeeded = Get16(h + C::VersionNeeded);
        entry.Flags = Get16(h + C::Flags);
        entry.Method = Get16(h + C::Method);
        entry.ModTime = Get16(h + C::ModTime);
        entry.ModDate = Get16(h + C::ModDate);
        entry.Crc32 = Get32(h + C::Crc32);
        entry.CompressedSize = Get32(h + C::CompressedSize);
        entry.UncompressedSize = Get32(h + C::UncompressedSize);
        const std::size_t nameLength = Get16(h + C::NameLength);
        const std::size_t extraLength = Get16(h + C::ExtraLength);
        const std::size_t commentLength = Get16(h + C::CommentLength);
        std::uint32_t disk = Get16(h + C::DiskNumberStart);
        entry.ExternalAttributes = Get32(h + C::ExternalAttributes);
        entry.LocalHeaderOffset = Get32(h + C::LocalHeaderOffset);
        const std::size_t variable = nameLength + extraLength + commentLength;
        if (end - at - C::Size < variable)
            Fail(HeaderRecord(index), at, "имя, дополнительное поле и комментарий выходят за конец каталога");
        const std::uint8_t* v = window.At(at + C::Size, variable);
        entry.RawName.assign(reinterpret_cast<const char*>(v), nameLength);
        entry.Comment.assign(reinterpret_cast<const char*>(v + nameLength + extraLength), commentLength);
        entry.Name = DecodeName(entry.RawName, entry.Utf8Name());
        const TRecordName record{"Заголовок записи ", entry.Name, " в центральном каталоге"};
        const bool judged = ReadExtraBlocks(entry, v + nameLength, extraLength, disk, record);
        judgedExtraLengths_.push_back(judged ? static_cast<std::uint16_t>(extraLength) : 0);
        if (disk != 0)
            Fail(record, at, "запись на другом томе: архивы из нескольких томов не читаются");
        if (entry.LocalHeaderOffset >= centralDirOffset_)
            Fail(record, at,
                 "локальный заголовок указан по смещению " + std::to_string(entry.LocalHeaderOffset) +
                     ", за началом каталога");
        entries_.push_back(std::move(entry));
        at += C::Size + variable;
    }
    if (at != end)
        Fail(kDirectory, centralDirOffset_,
             "заголовки занимают " + std::to_string(at - centralDirOffset_) + " байт, а указано " +
                 std::to_string(centralDirSize_));
}

bool TZipReader::ReadExtraBlocks(TZipReaderEntry& entry, const std::uint8_t* extra, std::size_t length,
                                 std::uint32_t& disk, const TRecordName& record)
{
    const std::uint64_t at = entry.CentralHeaderOffset;
    bool zip64Seen = false;
    // Two blocks of one kind could say two things: the second is refused.
    bool pathSeen = false;
    bool commentSeen = false;
    bool libarchiveSeen = false;
    ReadExtraField(extra, length, record, at, [&](std::uint16_t id, const std::uint8_t* data, std::size_t size) {
        if (id == kZip64ExtraId) {
            if (zip64Seen)
                Fail(record, at, "два блока ZIP64 (0x0001) в одном заголовке");
            zip64Seen = true;
            entry.HasZip64Block = true;
            // The block holds, in this order, the values whose field is capped, and nothing
            // else: that is all unzip, 7-Zip and libarchive take from it.
            CheckZip64BlockSize(size,
                                8 * (entry.UncompressedSize == kZipMax32) + 8 * (entry.CompressedSize == kZipMax32) +
                                    8 * (entry.LocalHeaderOffset == kZipMax32) + 4 * (disk == kZipMax16),
                                record, at);
            std::size_t y = 0;
            const auto take = [&](auto& field, std::size_t width, std::uint64_t capped) {
                if (field != capped)
                    return;
                field = static_cast<std::remove_reference_t<decltype(field)>>(width == 8 ? Get64(data + y)
                                                                                         : Get32(data + y));
                y += width;
            };
            take(entry.UncompressedSize, 8, kZipMax32);
            take(entry.CompressedSize, 8, kZipMax32);
            take(entry.LocalHeaderOffset, 8, kZipMax32);
            take(disk, 4, kZipMax16);
        } else if (id == kNtfsExtraId) {
            // Reserved word, then attributes: tag, size, data.
            for (std::size_t y = 4; size - std::min(size, y) >= 4;) {
                const std::uint16_t tag = Get16(data + y);
                const std::size_t attributeSize = Get16(data + y + 2);
                if (attributeSize > size - y - 4 || (tag == TNtfsExtraLayout::kAttributeTag && attributeSize < 24))
                    Fail(record, at, "блок NTFS повреждён");
                if (tag == TNtfsExtraLayout::kAttributeTag)
                    entry.NtfsTimes = TZipNtfsTimes{Get64(data + y + 4), Get64(data + y + 12), Get64(data + y + 20)};
                y += 4 + attributeSize;
            }
        } else if (id == kUnicodePathExtraId || id == kUnicodeCommentExtraId || id == kLibarchiveExtraId) {
            bool& seen = id == kUnicodePathExtraId ? pathSeen : id == kUnicodeCommentExtraId ? commentSeen : libarchiveSeen;
            if (seen)
                Fail(record, at, "два блока 0x" + Hex32(id).substr(4) + " в одном заголовке");
            seen = true;
        }
    });
    return pathSeen || commentSeen || libarchiveSeen;
}

void TZipReader::CheckLayout()
{
    // In file order, each entry (local header, name, extra field, data, data descriptor) must
    // begin where the one before it ends, the first at offset 0 and the directory right after
    // the last: a byte outside every entry could hold an entry that a program reading the file
    // from the front (or a hidden directory) finds, and entries that share bytes would let a
    // small file unpack without end.
    using L = TLocalFileHeaderLayout;
    std::vector<std::size_t> order(entries_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        return entries_[a].LocalHeaderOffset < entries_[b].LocalHeaderOffset ||
               (entries_[a].LocalHeaderOffset == entries_[b].LocalHeaderOffset && a < b);
    });
    dataOffsets_.assign(entries_.size(), 0);
    spanEnds_.assign(entries_.size(), 0);
    localFlags_.assign(entries_.size(), 0);
    TReadWindow window([this](std::uint64_t offset, void* buffer, std::size_t count) { ReadAt(offset, buffer, count); },
                       centralDirOffset_, kDirectoryWindow);
    const std::uint64_t limit = centralDirOffset_;
    std::uint64_t expected = 0;
    const TZipReaderEntry* previous = nullptr;
    const auto unaccounted = [&](std::uint64_t next, const std::string& before) {
        const std::string where = previous == nullptr ? "Байты перед " + before
                                                      : "Байты между записью " + QuoteEntryName(previous->Name) +
                                                            " и " + before;
        Fail(where, expected,
             BytesNotBelonging(next - expected) +
                 " ни одной записи каталога: другие программы могут найти там записи, которых нет в каталоге");
    };
    for (const std::size_t index : order) {
        const TZipReaderEntry& entry = entries_[index];
        const std::uint64_t at = entry.LocalHeaderOffset;
        if (at > expected)
            unaccounted(at, (previous == nullptr ? "первой записью " : "записью ") + QuoteEntryName(entry.Name));
        if (at < expected)
            Fail("Запись " + QuoteEntryName(previous->Name), previous->LocalHeaderOffset,
                 "заголовок и " + std::to_string(previous->CompressedSize) + " байт данных заходят на запись " +
                     QuoteEntryName(entry.Name) + " (смещение " + std::to_string(at) + ")");
        const TRecordName record{"Локальный заголовок записи ", entry.Name};
        if (limit - at < L::Size)
            Fail(record, at, "заголовок заходит на центральный каталог");
        const std::uint8_t* h = window.At(at, L::Size);
        if (Get32(h) != kLocalFileHeaderSignature)
            Fail(record, at, "нет сигнатуры локального заголовка");
        const std::uint16_t localFlags = Get16(h + L::Flags);
        const std::size_t nameLength = Get16(h + L::NameLength);
        const std::size_t extraLength = Get16(h + L::ExtraLength);
        if (nameLength + extraLength > limit - at - L::Size)
            Fail(record, at, "имя и дополнительное поле заходят на центральный каталог");
        const std::uint8_t* extra = window.At(at + L::Size + nameLength, extraLength);
        // A block that overruns the field is reported when the entry is read.
        bool zip64 = false;
        ForEachExtraBlock(extra, extraLength, [&](std::uint16_t id, const std::uint8_t*, std::size_t) {
            zip64 = zip64 || id == kZip64ExtraId;
        });
        const std::uint64_t dataOffset = at + L::Size + nameLength + extraLength;
        if (entry.CompressedSize > limit - dataOffset)
            Fail("Данные записи " + QuoteEntryName(entry.Name), dataOffset,
                 std::to_string(entry.CompressedSize) + " байт заходят на центральный каталог (смещение " +
                     std::to_string(limit) + ")");
        std::uint64_t end = dataOffset + entry.CompressedSize;
        // A reader of local headers expects a data descriptor where the local header says so,
        // whatever the central one says (fflate's streaming writer sets bit 3 there alone).
        if ((localFlags & kZipFlagDataDescriptor) != 0) {
            // CRC-32 and both sizes, 8 bytes each after a local ZIP64 block; the signature is
            // optional.
            const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(limit - end, 4));
            const bool signature = room == 4 && Get32(window.At(end, 4)) == kDataDescriptorSignature;
            const std::uint64_t size = (signature ? 4 : 0) + 4 + (zip64 ? 16 : 8);
            if (size > limit - end)
                Fail("Дескриптор данных записи " + QuoteEntryName(entry.Name), end,
                     "дескриптор заходит на центральный каталог");
            end += size;
        }
        dataOffsets_[index] = dataOffset;
        spanEnds_[index] = end;
        localFlags_[index] = localFlags;
        anyDescriptor_ = anyDescriptor_ || (localFlags & kZipFlagDataDescriptor) != 0;
        expected = end;
        previous = &entry;
    }
    if (expected < limit)
        unaccounted(limit, "центральным каталогом");
    // Local headers and data descriptors are read again with their entries, in small pieces
    // that this window serves from a few reads.
    headers_ = std::make_unique<TReadWindow>(
        [this](std::uint64_t offset, void* buffer, std::size_t count) { ReadAt(offset, buffer, count); }, limit,
        kHeaderWindow);
}

} // namespace zpack
