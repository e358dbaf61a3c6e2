// Our ZIP reader against libarchive, on any bytes.
//
// Every input goes through TZipReader and the package check, and through libarchive twice:
// its seekable reader, which starts from the central directory as unzip and 7-Zip do, and
// its streaming one, which reads the local headers front to back as bsdtar does from a pipe.
// Where we say "good", libarchive must agree: the same entries in file order, each a plain
// file with the same bytes, and names that are the receiver's reading of them (CP866 unless
// bit 11 says UTF-8; libarchive is told to read names as CP866). The streaming reader may give
// up on an archive it cannot follow (it then lists a part of ours), never list another one.
//
// "Good" is the reader's verdict, which the package check's implies: every entry reads back,
// is a plain file by its name and attributes, and declares no more than kMaxExpansionRatio
// times its packed size. That holds for far more inputs than a good package does, so the
// comparison runs on most of what the fuzzer makes of a valid archive.
//
// Built with libFuzzer by fuzz/CMakeLists.txt, and with the normal compiler and
// fuzz/FuzzReplay.cpp by the tests, which replay fuzz/corpus/archive.
#include "hash/Sha256Incremental.h"
#include "package/PackageCheck.h"
#include "platform/CodePage.h"
#include "platform/MemoryStream.h"
#include "zip/ZipReader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace zpack;

namespace {

[[noreturn]] void Disagree(const std::string& what)
{
    std::fprintf(stderr, "disagreement: %s\n", what.c_str());
    std::abort();
}

struct TListed {
    std::string Name;
    bool File = true;
    std::uint64_t Size = 0;
    std::string Sha256;
};

std::string Describe(const std::vector<TListed>& entries)
{
    std::string text;
    for (const TListed& entry : entries)
        text += "\n    " + QuoteEntryName(entry.Name) + (entry.File ? " file " : " not a file ") +
                std::to_string(entry.Size) + " " + entry.Sha256.substr(0, 16);
    return text.empty() ? " (none)" : text;
}

// Our listing in file order, or nothing when the reader refuses the archive or an entry, or
// an entry is no plain file or declares too much. namesClean turns false when a UTF-8 name
// holds a malformed byte (we show U+FFFD there, which no other reader is bound to).
std::optional<std::vector<TListed>> OurListing(std::string_view bytes, bool& namesClean)
{
    TMemoryStream stream;
    if (!bytes.empty())
        stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
    try {
        TZipReader reader(stream);
        const auto& entries = reader.Entries();
        std::vector<std::size_t> order(entries.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return entries[a].LocalHeaderOffset < entries[b].LocalHeaderOffset;
        });
        std::vector<TListed> listed;
        for (const std::size_t index : order) {
            const TZipReaderEntry& entry = entries[index];
            if (entry.Type() != TZipEntryType::zetFile ||
                entry.UncompressedSize / kMaxExpansionRatio > entry.CompressedSize)
                return std::nullopt;
            if (entry.Utf8Name()) {
                for (std::size_t i = 0; i < entry.RawName.size();) {
                    if (NextCodePoint(entry.RawName, i) < 0)
                        namesClean = false;
                }
            }
            TSHA256Incremental digest;
            std::uint64_t produced = 0;
            reader.ReadEntry(index, [&](const std::uint8_t* data, std::size_t count) {
                produced += count;
                if (produced > entry.UncompressedSize)
                    Disagree("the reader handed out more than the entry declares");
                digest.Update(data, count);
            });
            listed.push_back({entry.Name, true, produced, digest.FinishUpperHex()});
        }
        return listed;
    } catch (const EZipReader&) {
        return std::nullopt;
    }
}

struct TArchiveFree {
    void operator()(archive* handle) const { archive_read_free(handle); }
};

struct TTheirListing {
    std::vector<TListed> Entries;
    bool Complete = false; // read to its end without an error
    std::string Error;
};

// libarchive's listing; no entry's data is read beyond limit bytes (one more than ours).
TTheirListing LibarchiveListing(std::string_view bytes, bool seekable, std::uint64_t limit)
{
    TTheirListing listing;
    const std::unique_ptr<archive, TArchiveFree> handle(archive_read_new());
    archive* a = handle.get();
    if (seekable)
        archive_read_support_format_zip_seekable(a);
    else
        archive_read_support_format_zip_streamable(a);
    archive_read_set_format_option(a, "zip", "hdrcharset", "CP866");
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        listing.Error = archive_error_string(a) != nullptr ? archive_error_string(a) : "open failed";
        return listing;
    }
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) {
            listing.Complete = true;
            return listing;
        }
        if (status < ARCHIVE_WARN) {
            listing.Error = archive_error_string(a) != nullptr ? archive_error_string(a) : "header failed";
            return listing;
        }
        TListed& listed = listing.Entries.emplace_back();
        const char* name = archive_entry_pathname(entry);
        listed.Name = name != nullptr ? name : "";
        listed.File = archive_entry_filetype(entry) == AE_IFREG;
        TSHA256Incremental digest;
        for (;;) {
            const la_ssize_t count = archive_read_data(a, buffer.data(), buffer.size());
            if (count < 0) {
                listing.Error = archive_error_string(a) != nullptr ? archive_error_string(a) : "data failed";
                listing.Entries.pop_back();
                return listing;
            }
            if (count == 0)
                break;
            listed.Size += static_cast<std::uint64_t>(count);
            digest.Update(buffer.data(), static_cast<std::size_t>(count));
            if (listed.Size > limit)
                break;
        }
        listed.Sha256 = digest.FinishUpperHex();
    }
}

bool Same(const TListed& ours, const TListed& theirs, bool names)
{
    return (!names || ours.Name == theirs.Name) && theirs.File && ours.Size == theirs.Size &&
           ours.Sha256 == theirs.Sha256;
}

void Compare(const std::vector<TListed>& ours, const TTheirListing& theirs, bool names, const char* reader)
{
    const bool prefix = !theirs.Complete && theirs.Entries.size() <= ours.size();
    bool same = theirs.Complete ? theirs.Entries.size() == ours.size() : prefix;
    for (std::size_t i = 0; same && i < theirs.Entries.size(); ++i)
        same = Same(ours[i], theirs.Entries[i], names);
    if (!same)
        Disagree(std::string("we read") + Describe(ours) + "\n  libarchive's " + reader + " reader read" +
                 Describe(theirs.Entries) + (theirs.Complete ? "" : "\n  and stopped: " + theirs.Error));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // libarchive gives names in the locale's character set: UTF-8, as ours.
    static const bool ready = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
    if (!ready)
        Disagree("the C.UTF-8 locale is missing");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    bool namesClean = true;
    const std::optional<std::vector<TListed>> ours = OurListing(bytes, namesClean);

    TMemoryStream stream;
    if (size > 0)
        stream.WriteBuffer(data, static_cast<std::int32_t>(size));
    stream.SetPosition(0);
    const TPackageCheck check = CheckPackage(stream);
    if (!check.Readable)
        Disagree("a memory stream always reads");
    if (check.Good() && !ours)
        Disagree("the package check says good where the reader does not");
    if (!ours)
        return 0;

    std::uint64_t limit = 0;
    for (const TListed& entry : *ours)
        limit = std::max(limit, entry.Size);
    // The seekable reader follows the directory as we do and must list it all; where it
    // cannot (an error), it has refused the archive, which is no harm.
    const TTheirListing seekable = LibarchiveListing(bytes, true, limit);
    if (seekable.Complete || !seekable.Entries.empty())
        Compare(*ours, seekable, namesClean, "seekable");
    Compare(*ours, LibarchiveListing(bytes, false, limit), namesClean, "streaming");
    return 0;
}
