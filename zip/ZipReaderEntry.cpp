// The reader's entry side: an entry's local header, its data (stored or inflated) and its
// data descriptor, each checked against the central header.
#include "zip/ZipReader.h"

#include "zip/ZipConsts.h"
#include "zip/ZipCrc32.h"
#include "zip/ZipReaderBytes.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>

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
// name the header gives as the receiver reads it.
void CheckUnicodeBlock(std::uint16_t id, const std::string& block, const TZipReaderEntry& entry,
                       const TRecordName& record, std::uint64_t offset)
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
    const TRecordName central{"Заголовок записи ", entry.Name, " в центральном каталоге"};
    if (entry.UnicodePathBlock)
        CheckUnicodeBlock(kUnicodePathExtraId, *entry.UnicodePathBlock, entry, central, entry.CentralHeaderOffset);
    if (entry.UnicodeCommentBlock)
        CheckUnicodeBlock(kUnicodeCommentExtraId, *entry.UnicodeCommentBlock, entry, central, entry.CentralHeaderOffset);
    bool zip64Descriptor = false;
    const std::uint64_t dataOffset = CheckLocalHeader(entry, zip64Descriptor);
    ReadData(entry, dataOffset, sink);
    if ((entry.Flags & kZipFlagDataDescriptor) != 0)
        CheckDataDescriptor(entry, dataOffset + entry.CompressedSize, zip64Descriptor);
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
    const std::uint16_t flags = Get16(h + L::Flags);
    if (flags != entry.Flags)
        differs("флаги", "0x" + Hex32(flags).substr(4), "0x" + Hex32(entry.Flags).substr(4));
    const std::uint16_t method = Get16(h + L::Method);
    if (method != entry.Method)
        differs("метод сжатия", std::to_string(method), std::to_string(entry.Method));
    CheckVersionNeeded(Get16(h + L::VersionNeeded), record, at);

    // A ZIP64 block in a local header holds both sizes (the original first); a shorter one
    // holds the value of the first capped field. Without one, 0xFFFFFFFF is a size like any
    // other: a reader of local headers takes it as it stands.
    std::uint64_t uncompressed = Get32(h + L::UncompressedSize);
    std::uint64_t compressed = Get32(h + L::CompressedSize);
    const std::uint8_t* extra = h + L::Size + nameLength;
    ReadExtraField(extra, extraLength, record, at, [&](std::uint16_t id, const std::uint8_t* data, std::size_t size) {
        if (id == kZip64ExtraId && !zip64Descriptor) {
            zip64Descriptor = true;
            const bool uncompressedCapped = uncompressed == kZipMax32;
            const bool compressedCapped = compressed == kZipMax32;
            if (size >= 16) {
                if (uncompressedCapped)
                    uncompressed = Get64(data);
                if (compressedCapped)
                    compressed = Get64(data + 8);
            } else if (size >= 8 && uncompressedCapped) {
                uncompressed = Get64(data);
            } else if (size >= 8 && compressedCapped) {
                compressed = Get64(data);
            }
        } else if (id == kUnicodePathExtraId || id == kUnicodeCommentExtraId) {
            CheckUnicodeBlock(id, std::string(reinterpret_cast<const char*>(data), size), entry, record, at);
        }
    });

    // With a data descriptor the local CRC and sizes may be left zero; the descriptor is
    // checked after the data.
    const bool deferred = (entry.Flags & kZipFlagDataDescriptor) != 0;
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

void TZipReader::ReadData(const TZipReaderEntry& entry, std::uint64_t dataOffset, const TZipDataSink& sink)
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
        while (left > 0) {
            const std::size_t count = readChunk();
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
