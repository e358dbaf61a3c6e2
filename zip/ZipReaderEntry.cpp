// The reader's entry side: an entry's local header, its data (stored or inflated) and its
// data descriptor, each checked against the central header.
#include "zip/ZipReader.h"

#include "zip/ZipConsts.h"
#include "zip/ZipCrc32.h"
#include "zip/ZipReaderBytes.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

namespace zpack {

using namespace zipreader;

namespace {


std::string FlagsProblem(std::uint16_t flags, std::uint16_t unknown)
{
    std::string bits;
    int count = 0;
    for (int bit = 0; bit < 16; ++bit) {
        if ((unknown & (1u << bit)) == 0)
            continue;
        bits += count++ == 0 ? "" : ", ";
        bits += bit == 5 ? "5 (данные-заплатка)" : bit == 6 ? "6 (стойкое шифрование)" : std::to_string(bit);
    }
    return "флаги 0x" + Hex32(flags).substr(4) + (count == 1 ? ": бит " : ": биты ") + bits +
           (count == 1 ? " не поддерживается" : " не поддерживаются") +
           ", другие программы прочтут такую запись иначе или не прочтут";
}

// unzip skips an entry that needs a later version than 4.5 (the low byte; the high one
// names a host).
void CheckVersionNeeded(std::uint16_t versionNeeded, const TRecordName& record, std::uint64_t offset)
{
    const unsigned version = versionNeeded & 0xFF;
    if (version > kZipVersionNeededZip64)
        Fail(record, offset,
             "для распаковки нужна версия формата " + std::to_string(version / 10) + "." + std::to_string(version % 10) +
                 ", а читаются записи до версии 4.5: unzip такую запись пропустит");
}

// A Unicode Path (or Comment) block: version 1, the CRC-32 of the name (or comment) as
// stored, the text in UTF-8. unzip and 7-Zip unpack under that name, so it must be the very
// name the header gives as the receiver reads it. And unzip 6.0 as Linux distributions build
// it (with its check for overlapping entries) miscounts the entries of an archive with data
// descriptors once it takes a name from such a block (it does so for a name without bit 11):
// it calls them overlapping and unpacks nothing past the first descriptor.
void CheckUnicodeBlock(std::uint16_t id, const std::string& block, const TZipReaderEntry& entry,
                       const TRecordName& record, std::uint64_t offset, bool descriptors)
{
    const bool path = id == kUnicodePathExtraId;
    const std::string what = std::string(path ? "блок Unicode Path" : "блок Unicode Comment") + " (0x" +
                             Hex32(id).substr(4) + ")";
    const std::string& raw = path ? entry.RawName : entry.Comment;
    const std::string own = path ? entry.Name : DecodeName(entry.Comment, entry.Utf8Name());
    if (block.size() < 5 || block[0] != 1)
        Fail(record, offset, what + " повреждён: нет версии 1 и CRC-32");
    if (Get32(Bytes(block, 1)) != ~UpdateCRC32(0xFFFFFFFFu, raw.data(), raw.size()))
        Fail(record, offset, what + " составлен не для этого " + (path ? "имени" : "комментария") + ": CRC-32 не сходится");
    const std::string text = block.substr(5);
    if (text == own && path && !entry.Utf8Name() && descriptors)
        Fail(record, offset,
             what + " у имени без флага UTF-8 (бит 11), а в архиве есть дескрипторы данных: unzip 6.0 с проверкой "
                    "на перекрытие записей (Debian, Ubuntu, Fedora) сочтёт записи перекрывающимися и не распакует "
                    "пакет дальше первого дескриптора");
    if (text == own)
        return;
    if (path && !entry.Utf8Name() && text == entry.RawName)
        Fail(record, offset,
             "имя записано в UTF-8, но флаг UTF-8 (бит 11) не установлен: получатель прочтёт его в CP866 как " +
                 QuoteEntryName(entry.Name) + ", а " + what + " даёт " + QuoteEntryName(text));
    Fail(record, offset,
         what + " даёт " + (path ? "имя " : "комментарий ") + QuoteEntryName(text) + ", а не " + QuoteEntryName(own) +
             (path ? ": unzip и 7-Zip распакуют запись под этим именем" : ""));
}

// libarchive's block 0x6C78: a bitmap, then "version made by" (bit 0), the internal (bit 1)
// and the external attributes (bit 2). libarchive gives the entry the type those attributes
// say, from the local header as from the central one, so it must be a plain file's; a block
// that cannot be read one way only is refused as well.
void CheckLibarchiveBlock(const std::uint8_t* data, std::size_t size, const TRecordName& record, std::uint64_t offset)
{
    const std::string what = "блок libarchive (0x6C78)";
    const unsigned bitmap = size > 0 ? data[0] : 0;
    const std::size_t needed = 1 + ((bitmap & 1) != 0 ? 2 : 0) + ((bitmap & 2) != 0 ? 2 : 0) + ((bitmap & 4) != 0 ? 4 : 0);
    if (size == 0 || (bitmap & ~7u) != 0 || size < needed)
        Fail(record, offset, what + " повреждён: bsdtar берёт из него тип и режим файла, а однозначно его не прочесть");
    if ((bitmap & 4) == 0)
        return;
    const std::uint32_t attributes = Get32(data + needed - 4);
    const std::string gives = what + " даёт внешние атрибуты 0x" + Hex32(attributes);
    switch (ZipAttributesType(attributes)) {
    case TZipEntryType::zetFile: return;
    case TZipEntryType::zetFolder:
        Fail(record, offset, gives + " — папку: bsdtar создаст папку, а в пакете должны быть только файлы");
    case TZipEntryType::zetSymlink:
        Fail(record, offset,
             gives + " — режим Unix символической ссылки: bsdtar создаст ссылку, а в пакете должны быть только файлы");
    case TZipEntryType::zetSpecial:
        Fail(record, offset,
             gives + " — режим Unix не обычного файла (устройство, канал или сокет), а в пакете должны быть только файлы");
    }
}

// Where a streaming reader ends a stored entry whose end only its data descriptor marks: at
// the first descriptor signature followed by the CRC-32 of the data before it (libarchive
// looks for nothing more there, and reads what follows as the next records). Fed the entry's
// data in order, it finds the first such signature inside the data. The CRC-32 is taken up to
// each signature as the data passes, so any data costs one pass.
class TDescriptorSearch {
public:
    // The signature's offset in the data, if it begins in what was fed so far and the four
    // bytes after it are in as well.
    std::optional<std::uint64_t> Feed(const std::uint8_t* data, std::size_t count)
    {
        if (carried_ + count <= kSmall) {
            std::array<std::uint8_t, kSmall> joined{};
            std::copy_n(carry_.begin(), carried_, joined.begin());
            std::copy_n(data, count, joined.begin() + static_cast<std::ptrdiff_t>(carried_));
            const std::size_t total = carried_ + count;
            const std::uint64_t base = fed_ - carried_;
            fed_ += count;
            carried_ = 0;
            return Search(joined.data(), total, base);
        }
        // The signatures that begin in the carried bytes, then those in the piece.
        std::array<std::uint8_t, 2 * kCarry> joined{};
        std::copy_n(carry_.begin(), carried_, joined.begin());
        std::copy_n(data, kCarry, joined.begin() + static_cast<std::ptrdiff_t>(carried_));
        const std::uint64_t base = fed_ - carried_;
        std::size_t done = 0;
        for (std::size_t i = 0; i < carried_; ++i) {
            if (const auto found = Try(joined.data(), i, done, base))
                return found;
        }
        crc_ = UpdateCRC32(crc_, joined.data() + done, carried_ - done);
        const std::uint64_t pieceBase = fed_;
        fed_ += count;
        carried_ = 0;
        return Search(data, count, pieceBase);
    }

private:
    static constexpr std::size_t kCarry = 7; // a signature and its CRC-32 take 8 bytes
    static constexpr std::size_t kSmall = 64;

    static bool Signature(const std::uint8_t* at)
    {
        return at[0] == 'P' && at[1] == 'K' && at[2] == 7 && at[3] == 8;
    }

    // Tries the signature at offset i of data (base: its offset in the entry), the CRC-32
    // being taken up to data + done.
    std::optional<std::uint64_t> Try(const std::uint8_t* data, std::size_t i, std::size_t& done, std::uint64_t base)
    {
        if (!Signature(data + i))
            return std::nullopt;
        crc_ = UpdateCRC32(crc_, data + done, i - done);
        done = i;
        if (~crc_ == Get32(data + i + 4))
            return base + i;
        return std::nullopt;
    }

    // data: count bytes after those in crc_, none carried; keeps the last ones that a
    // signature with its CRC-32 may still begin in.
    std::optional<std::uint64_t> Search(const std::uint8_t* data, std::size_t count, std::uint64_t base)
    {
        std::size_t done = 0;
        const std::size_t whole = count < kCarry + 1 ? 0 : count - kCarry;
        for (const std::uint8_t* at = data; whole > 0;) {
            at = static_cast<const std::uint8_t*>(std::memchr(at, 'P', static_cast<std::size_t>(data + whole - at)));
            if (at == nullptr)
                break;
            if (const auto found = Try(data, static_cast<std::size_t>(at - data), done, base))
                return found;
            if (++at == data + whole)
                break;
        }
        const std::size_t keep = std::min(count, kCarry);
        crc_ = UpdateCRC32(crc_, data + done, count - keep - done);
        std::copy_n(data + count - keep, keep, carry_.begin());
        carried_ = keep;
        return std::nullopt;
    }

    std::uint32_t crc_ = 0xFFFFFFFFu; // of the data before the carried bytes
    std::uint64_t fed_ = 0;
    std::array<std::uint8_t, kCarry> carry_{};
    std::size_t carried_ = 0;
};

} // namespace

TZipReader::~TZipReader() = default;

void TZipReader::ReadEntry(std::size_t index, const TZipDataSink& sink)
{
    if (index >= entries_.size())
        throw EZipReader("В архиве нет записи № " + std::to_string(index + 1) + ".");
    const TZipReaderEntry& entry = entries_[index];
    const TRecordName record{"Запись ", entry.Name};
    if ((entry.Flags & kZipFlagEncrypted) != 0)
        Fail(record, entry.LocalHeaderOffset, "данные зашифрованы, такие не читаются");
    if (const std::uint16_t unknown = entry.Flags & ~kZipFlagsKnown; unknown != 0)
        Fail(record, entry.LocalHeaderOffset, FlagsProblem(entry.Flags, unknown));
    if (entry.Method != kZipMethodStored && entry.Method != kZipMethodDeflated)
        Fail(record, entry.LocalHeaderOffset, "метод сжатия " + std::to_string(entry.Method) + " не поддерживается");
    CheckVersionNeeded(entry.VersionNeeded, record, entry.LocalHeaderOffset);
    CheckCentralBlocks(entry);
    bool zip64Descriptor = false;
    const std::uint64_t dataOffset = CheckLocalHeader(entry, zip64Descriptor);
    const bool descriptor = (localFlags_[index] & kZipFlagDataDescriptor) != 0;
    ReadData(entry, dataOffset, descriptor, sink);
    if (descriptor)
        CheckDataDescriptor(entry, dataOffset + entry.CompressedSize, zip64Descriptor);
}

void TZipReader::CheckCentralBlocks(const TZipReaderEntry& entry)
{
    const std::size_t length = judgedExtraLengths_[entry.Index];
    if (length == 0)
        return;
    const TRecordName central{"Заголовок записи ", entry.Name, " в центральном каталоге"};
    const std::uint64_t at = entry.CentralHeaderOffset;
    const std::string extra = ReadBytesAt(at + TCentralFileHeaderLayout::Size + entry.RawName.size(), length);
    ReadExtraField(Bytes(extra), extra.size(), central, at, [&](std::uint16_t id, const std::uint8_t* data, std::size_t size) {
        if (id == kUnicodePathExtraId || id == kUnicodeCommentExtraId)
            CheckUnicodeBlock(id, std::string(reinterpret_cast<const char*>(data), size), entry, central, at,
                              anyDescriptor_);
        else if (id == kLibarchiveExtraId)
            CheckLibarchiveBlock(data, size, central, at);
    });
}

std::string TZipReader::ReadEntryToString(std::size_t index, std::uint64_t maxSize)
{
    if (index < entries_.size() && entries_[index].UncompressedSize > maxSize)
        Fail("Запись " + QuoteEntryName(entries_[index].Name), entries_[index].LocalHeaderOffset,
             "объявлено " + std::to_string(entries_[index].UncompressedSize) + " байт, больше допустимых " +
                 std::to_string(maxSize));
    std::string data;
    ReadEntry(index, [&data](const std::uint8_t* bytes, std::size_t count) {
        data.append(reinterpret_cast<const char*>(bytes), count);
    });
    return data;
}

std::uint64_t TZipReader::CheckLocalHeader(const TZipReaderEntry& entry, bool& zip64Descriptor)
{
    using L = TLocalFileHeaderLayout;
    const TRecordName record{"Локальный заголовок записи ", entry.Name};
    const std::uint64_t at = entry.LocalHeaderOffset;
    // The layout check read this header already and made room for it: its data begins at
    // dataOffset.
    const std::uint64_t dataOffset = dataOffsets_[entry.Index];
    const auto headerSize = static_cast<std::size_t>(dataOffset - at);
    const std::uint8_t* h = headers_->At(at, headerSize);
    if (Get32(h) != kLocalFileHeaderSignature)
        Fail(record, at, "нет сигнатуры локального заголовка");
    const std::size_t nameLength = Get16(h + L::NameLength);
    const std::size_t extraLength = Get16(h + L::ExtraLength);
    if (L::Size + nameLength + extraLength != headerSize)
        Fail(record, at, "заголовок изменился во время чтения");
    const std::string name(reinterpret_cast<const char*>(h + L::Size), nameLength);

    const auto differs = [&](const std::string& field, const std::string& local, const std::string& central) {
        Fail(record, at, field + " " + local + ", а в центральном каталоге — " + central);
    };
    if (name != entry.RawName)
        differs("имя", QuoteEntryName(name), QuoteEntryName(entry.RawName));
    // Bit 3 may be set in the local header alone (fflate's streaming writer does so): a reader
    // of local headers then takes the sizes from the descriptor, the others from the central
    // header, which must agree.
    const std::uint16_t flags = Get16(h + L::Flags);
    if (flags != entry.Flags && flags != (entry.Flags | kZipFlagDataDescriptor))
        differs("флаги", "0x" + Hex32(flags).substr(4), "0x" + Hex32(entry.Flags).substr(4));
    const std::uint16_t method = Get16(h + L::Method);
    if (method != entry.Method)
        differs("метод сжатия", std::to_string(method), std::to_string(entry.Method));
    CheckVersionNeeded(Get16(h + L::VersionNeeded), record, at);

    // A ZIP64 block in a local header holds the values of the capped sizes, the original
    // first, and nothing else. Without one, 0xFFFFFFFF is a size like any other: a reader of
    // local headers takes it as it stands.
    std::uint64_t uncompressed = Get32(h + L::UncompressedSize);
    std::uint64_t compressed = Get32(h + L::CompressedSize);
    const std::uint8_t* extra = h + L::Size + nameLength;
    ReadExtraField(extra, extraLength, record, at, [&](std::uint16_t id, const std::uint8_t* data, std::size_t size) {
        if (id == kZip64ExtraId) {
            if (zip64Descriptor)
                Fail(record, at, "два блока ZIP64 (0x0001) в одном заголовке");
            zip64Descriptor = true;
            const bool uncompressedCapped = uncompressed == kZipMax32;
            const bool compressedCapped = compressed == kZipMax32;
            CheckZip64BlockSize(size, 8 * uncompressedCapped + 8 * compressedCapped, record, at);
            if (uncompressedCapped)
                uncompressed = Get64(data);
            if (compressedCapped)
                compressed = Get64(data + (uncompressedCapped ? 8 : 0));
        } else if (id == kUnicodePathExtraId || id == kUnicodeCommentExtraId) {
            CheckUnicodeBlock(id, std::string(reinterpret_cast<const char*>(data), size), entry, record, at,
                              anyDescriptor_);
        } else if (id == kLibarchiveExtraId) {
            CheckLibarchiveBlock(data, size, record, at);
        }
    });

    // With a data descriptor the local CRC and sizes may be left zero; the descriptor is
    // checked after the data.
    const bool deferred = (flags & kZipFlagDataDescriptor) != 0;
    const auto sizeText = [&](std::uint64_t value) {
        return std::to_string(value) + (value == kZipMax32 && !zip64Descriptor ? " (0xFFFFFFFF без блока ZIP64)" : "");
    };
    const std::uint32_t crc = Get32(h + L::Crc32);
    if (crc != entry.Crc32 && !(deferred && crc == 0))
        differs("CRC-32", Hex32(crc), Hex32(entry.Crc32));
    if (compressed != entry.CompressedSize && !(deferred && compressed == 0))
        differs("сжатый размер", sizeText(compressed), std::to_string(entry.CompressedSize));
    if (uncompressed != entry.UncompressedSize && !(deferred && uncompressed == 0))
        differs("размер", sizeText(uncompressed), std::to_string(entry.UncompressedSize));
    return dataOffset;
}

void TZipReader::ReadData(const TZipReaderEntry& entry, std::uint64_t dataOffset, bool descriptor,
                          const TZipDataSink& sink)
{
    const TRecordName record{"Данные записи ", entry.Name};
    if (entry.Method == kZipMethodStored && entry.CompressedSize != entry.UncompressedSize)
        Fail(record, dataOffset,
             "запись не сжата, но её сжатый размер " + std::to_string(entry.CompressedSize) + " не равен размеру " +
                 std::to_string(entry.UncompressedSize));

    if (!buffers_) {
        // No entry's stored bytes outgrow the archive, nor its unpacked bytes the largest
        // size declared (one more shows a stream that unpacks to more).
        std::uint64_t largest = 0;
        for (const TZipReaderEntry& other : entries_)
            largest = std::max(largest, other.UncompressedSize);
        buffers_ = std::make_unique<TBuffers>(
            static_cast<std::size_t>(std::clamp<std::uint64_t>(archiveSize_, 1, kDataChunk)),
            static_cast<std::size_t>(std::min<std::uint64_t>(largest, kDataChunk - 1) + 1));
    }
    std::uint8_t* const input = buffers_->Input.get();
    std::uint32_t crc = 0xFFFFFFFFu;
    std::uint64_t produced = 0;
    const auto deliver = [&](const std::uint8_t* data, std::size_t count) {
        if (count == 0)
            return;
        crc = UpdateCRC32(crc, data, count);
        produced += count;
        if (sink)
            sink(data, count);
    };

    std::uint64_t left = entry.CompressedSize;
    std::uint64_t position = dataOffset;
    const auto readChunk = [&]() {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffers_->InputSize));
        ReadAt(position, input, count);
        position += count;
        left -= count;
        if (OnProgress)
            OnProgress(count);
        return count;
    };

    if (entry.Method == kZipMethodStored) {
        std::optional<TDescriptorSearch> search;
        if (descriptor)
            search.emplace();
        while (left > 0) {
            const std::size_t count = readChunk();
            if (search) {
                if (const std::optional<std::uint64_t> found = search->Feed(input, count))
                    Fail(record, dataOffset,
                         "в данных несжатой записи, по смещению " + std::to_string(dataOffset + *found) +
                             ", лежит сигнатура дескриптора данных и CRC-32 данных перед ней: программа, читающая "
                             "архив потоком (bsdtar из канала), закончит запись там и прочтёт остальное как другие "
                             "записи");
            }
            deliver(input, count);
        }
    } else {
        z_stream& z = buffers_->Inflater.Restart();
        std::uint8_t* const output = buffers_->Output.get();
        int status = Z_OK;
        // zpipe's shape: the outer loop feeds input, the inner one drains output until zlib
        // leaves room in it.
        do {
            if (left == 0)
                Fail(record, dataOffset,
                     "поток deflate обрывается: " + std::to_string(entry.CompressedSize) +
                         " байт сжатых данных кончились раньше него");
            z.avail_in = static_cast<uInt>(readChunk());
            z.next_in = input;
            do {
                // One byte more than the declared size may come out: that is enough to see a
                // stream that unpacks to more, and no more is ever made.
                const std::uint64_t room = entry.UncompressedSize - produced;
                z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(room, buffers_->OutputSize - 1) + 1);
                z.next_out = output;
                status = inflate(&z, Z_NO_FLUSH);
                if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR || status == Z_STREAM_ERROR)
                    Fail(record, dataOffset,
                         std::string("поток deflate повреждён (zlib: ") + (z.msg != nullptr ? z.msg : "ошибка") + ")");
                const std::size_t made = static_cast<std::size_t>(z.next_out - output);
                if (produced + made > entry.UncompressedSize)
                    Fail(record, dataOffset,
                         "распаковывается больше указанных в заголовке " + std::to_string(entry.UncompressedSize) + " байт");
                deliver(output, made);
            } while (z.avail_out == 0 && status != Z_STREAM_END);
            // Z_BUF_ERROR here only says that zlib used up this input: the outer loop gives more.
        } while (status != Z_STREAM_END);
        if (left != 0 || z.avail_in != 0)
            Fail(record, dataOffset,
                 "поток deflate кончается раньше, чем " + std::to_string(entry.CompressedSize) +
                     " байт сжатых данных, указанных в заголовке");
    }

    if (produced != entry.UncompressedSize)
        Fail(record, dataOffset,
             "распаковано " + std::to_string(produced) + " байт, а в заголовке указано " +
                 std::to_string(entry.UncompressedSize));
    crc = ~crc;
    if (crc != entry.Crc32)
        Fail(record, dataOffset, "CRC-32 данных " + Hex32(crc) + ", а в заголовке " + Hex32(entry.Crc32));
}

void TZipReader::CheckDataDescriptor(const TZipReaderEntry& entry, std::uint64_t offset, bool zip64)
{
    const TRecordName record{"Дескриптор данных записи ", entry.Name};
    const std::uint64_t room = spanEnds_[entry.Index] - offset;
    const std::size_t sizes = zip64 ? 16 : 8;
    // The signature is optional.
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(room, 4 + 4 + sizes));
    const std::string bytes(reinterpret_cast<const char*>(headers_->At(offset, size)), size);
    std::size_t at = bytes.size() >= 4 && Get32(Bytes(bytes)) == kDataDescriptorSignature ? 4 : 0;
    // A streaming reader finds the end of stored data by the signature alone.
    if (at == 0 && entry.Method == kZipMethodStored)
        Fail(record, offset,
             "запись не сжата, а у её дескриптора нет сигнатуры: программа, читающая архив потоком, ищет конец "
             "такой записи по сигнатуре и найдёт его не там");
    if (bytes.size() < at + 4 + sizes)
        Fail(record, offset, "дескриптор не помещается перед следующей записью");
    const std::uint32_t crc = Get32(Bytes(bytes, at));
    const std::uint64_t compressed = zip64 ? Get64(Bytes(bytes, at + 4)) : Get32(Bytes(bytes, at + 4));
    const std::uint64_t uncompressed = zip64 ? Get64(Bytes(bytes, at + 12)) : Get32(Bytes(bytes, at + 8));
    if (crc != entry.Crc32)
        Fail(record, offset, "CRC-32 " + Hex32(crc) + ", а в центральном каталоге — " + Hex32(entry.Crc32));
    if (compressed != entry.CompressedSize || uncompressed != entry.UncompressedSize)
        Fail(record, offset,
             "размеры " + std::to_string(compressed) + " и " + std::to_string(uncompressed) +
                 ", а в центральном каталоге — " + std::to_string(entry.CompressedSize) + " и " +
                 std::to_string(entry.UncompressedSize));
}

} // namespace zpack
