// The package check: the entries through the ZIP reader, their names, then the manifest.
#include "package/PackageCheck.h"

#include "hash/Sha256Pipeline.h"
#include "package/EntryName.h"
#include "package/ManifestCheck.h"
#include "package/PackageCheckNames.h"
#include "package/PackageAssembly.h"
#include "platform/CodePage.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "zip/ZipReader.h"

#include <cstdio>
#include <map>
#include <optional>

namespace zpack {

namespace {

// "1 файл", "2 файла", "5 файлов".
std::string CountText(std::size_t count, const char* one, const char* few, const char* many)
{
    // Russian picks the word by the last digit, except for 11 to 14, which take the "many" form:
    // 21 gives "21 файл" and 11 "11 файлов", 22 gives "22 файла" and 12 or 112 "12 файлов", "112
    // файлов".
    const std::size_t lastTwo = count % 100;
    const std::size_t last = count % 10;
    const char* word = many;
    if (last == 1 && lastTwo != 11)
        word = one;
    else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        word = few;
    return std::to_string(count) + " " + word;
}

// The SHA-256 of no bytes.
const char* const kEmptyDigest = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";

// count > kMaxExpansionRatio * base, without overflow.
bool MoreThanRatio(std::uint64_t count, std::uint64_t base)
{
    // The product is formed only when base is small enough for it to fit; a larger base answers
    // false. The limit itself passes: for base 5, a count of 5000 is false and 5001 true. With
    // base 0 any count above 0 is too many.
    return base < UINT64_MAX / kMaxExpansionRatio && count > base * kMaxExpansionRatio;
}

// One object serves one check: Run moves result_ out, so it must not be called twice.
class TChecker {
public:
    // The stream and the progress function are kept by reference, so both must outlive the
    // checker.
    TChecker(TStream& stream, const TPackageCheckProgress& progress, std::uint32_t threads)
        : stream_(stream), progress_(progress), threads_(threads)
    {
    }

    TPackageCheck Run();

private:
    void Find(std::optional<std::size_t> entry, std::string name, std::string text);
    void ReadEntries(TZipReader& reader);
    void CheckManifest();

    // Not a pure test: when the answer is true it has also added the finding for the whole
    // package.
    bool Expands(const TZipReader& reader);

    TStream& stream_;
    const TPackageCheckProgress& progress_;
    std::uint32_t threads_;
    TPackageCheck result_;
    // Runs parallel to result_.Entries: the same index means the same entry.
    std::vector<TEntryFacts> facts_;
    std::optional<std::size_t> manifest_; // the one FileList.xml entry, when there is exactly one
    // Set only after the single manifest was read to its end without an error, and then manifest_
    // is set too.
    std::optional<std::string> manifestText_;
};

// An entry given by index loses its Good mark along with gaining the finding; std::nullopt makes a
// finding about the whole package and leaves every entry's mark alone.
void TChecker::Find(std::optional<std::size_t> entry, std::string name, std::string text)
{
    if (entry)
        result_.Entries[*entry].Good = false;
    result_.Findings.push_back({std::move(name), std::move(text)});
}

TPackageCheck TChecker::Run()
{
    // A broken archive and a failing stream end differently: the first is a finding about a
    // readable package, the second makes the package unreadable. What progress_ raises to cancel
    // is not meant for either handler and leaves Run.
    try {
        TZipReader reader(stream_);
        ReadEntries(reader);
    } catch (const EZipReader& error) {
        // Errors in one entry's data are caught inside ReadEntries, so this one concerns the
        // archive as a whole, and the name and manifest checks are not run.
        Find(std::nullopt, {}, std::string("Архив не читается: ") + error.what());
        return std::move(result_);
    } catch (const EStreamError& error) {
        // A fresh result instead of result_: entries and findings gathered before the stream
        // failed must not show in an unreadable package.
        TPackageCheck unreadable;
        unreadable.Readable = false;
        unreadable.ReadError = error.what();
        return unreadable;
    }
    // Runs after ReadEntries because it looks at the Good marks set there, and before the
    // manifest's check, so findings about names come first.
    CheckPackageEntryNames(facts_, result_);
    // The facts are no longer needed: the manifest's check may hold many findings.
    std::vector<TEntryFacts>().swap(facts_);
    CheckManifest();
    return std::move(result_);
}

bool TChecker::Expands(const TZipReader& reader)
{
    // The declared sizes come from the package and may be anything up to 64 bits; the sum stops at
    // UINT64_MAX, since a wrapped one could look small and pass the ratio.
    std::uint64_t declared = 0;
    for (const TZipReaderEntry& entry : reader.Entries())
        declared = entry.UncompressedSize > UINT64_MAX - declared ? UINT64_MAX : declared + entry.UncompressedSize;
    if (!MoreThanRatio(declared, reader.ArchiveSize()))
        return false;
    Find(std::nullopt, {},
         "Центральный каталог (смещение " + std::to_string(reader.CentralDirectoryOffset()) + "): записи объявляют " +
             std::to_string(declared) + " байт, больше чем в " + std::to_string(kMaxExpansionRatio) +
             " раз больше самого пакета (" + std::to_string(reader.ArchiveSize()) +
             " байт): похоже на zip-бомбу, пакет не распаковывается.");
    return true;
}

void TChecker::ReadEntries(TZipReader& reader)
{
    const auto& entries = reader.Entries();
    // Declared sizes are checked against packed ones before anything is unpacked: deflate
    // packs at most about 1,030 to 1 (zeros), and no scan or request file comes near 1,000 to
    // 1, so a larger claim is a bomb or a lie.
    const bool packageExpands = Expands(reader);
    // Filled by entry.Index and read below by position in result_.Entries; the two agree because
    // the reports are added in directory order.
    std::vector<bool> expands(entries.size());
    std::uint64_t total = 0;
    for (const TZipReaderEntry& entry : entries) {
        // Entries that will be skipped stay out of total, otherwise progress could not reach it.
        expands[entry.Index] = packageExpands || MoreThanRatio(entry.UncompressedSize, entry.CompressedSize);
        if (!expands[entry.Index])
            total += entry.CompressedSize;
    }
    std::uint64_t done = 0;
    const std::string* current = nullptr;
    if (progress_) {
        // Captures this function's locals by reference, so it may fire only while the function
        // runs; current is set before each ReadEntry.
        reader.OnProgress = [&](std::uint64_t bytes) {
            done += bytes;
            progress_(done, total, *current);
        };
    }

    // Counted ahead of the reading loop: whether to keep the first manifest's text depends on
    // whether another one follows.
    std::size_t manifests = 0;
    for (const TZipReaderEntry& entry : entries)
        manifests += entry.Name == kManifestName;

    result_.Entries.reserve(entries.size());
    facts_.reserve(entries.size());
    // Hashed on a second thread while the reader inflates the next piece.
    TSHA256Pipeline digest(threads_ > 1);
    for (const TZipReaderEntry& entry : entries) {
        TPackageEntryReport& report = result_.Entries.emplace_back();
        report.Name = entry.Name;
        report.Size = entry.UncompressedSize;
        report.PackedSize = entry.CompressedSize;
        report.Crc32 = entry.Crc32;
        // Added together with the report, before the loop can skip the entry, which keeps facts_
        // and result_.Entries the same length.
        facts_.push_back({entry.Type(), entry.CentralHeaderOffset, entry.ExternalAttributes, entry.Utf8Name(),
                          entry.Host(), entry.RawName});
        const std::size_t index = result_.Entries.size() - 1;
        current = &report.Name;

        const bool isManifest = entry.Name == kManifestName;
        if (isManifest)
            report.Role = TManifestRole::mrManifest;
        // A manifest of exactly 16777216 bytes is kept, one byte more is not. An entry that is not
        // kept is still read and hashed like the others.
        const bool keep = isManifest && manifests == 1 && entry.UncompressedSize <= kMaxManifestSize;
        if (isManifest && manifests == 1) {
            manifest_ = index;
            if (!keep)
                Find(index, entry.Name,
                     "манифест объявлен размером " + std::to_string(entry.UncompressedSize) +
                         " байт, больше допустимых " + std::to_string(kMaxManifestSize) + ": он не проверяется");
        }
        // When the whole package expands, Expands has reported it once and no entry gets a finding
        // of its own. A skipped entry keeps an empty Sha256.
        if (expands[index]) {
            if (!packageExpands)
                Find(index, entry.Name,
                     CentralHeaderText(entry.Name, entry.CentralHeaderOffset) + "объявлено " +
                         std::to_string(entry.UncompressedSize) + " байт из " + std::to_string(entry.CompressedSize) +
                         " байт сжатых данных, больше чем в " + std::to_string(kMaxExpansionRatio) +
                         " раз: похоже на zip-бомбу, запись не распаковывается.");
            continue;
        }
        std::string text;
        // An empty entry has the digest of the empty message: a package of many of them costs
        // no hashing.
        bool data = false;
        try {
            // Restart comes with the first piece of data, so whatever an earlier entry left in the
            // digest by failing midway does not enter this one.
            reader.ReadEntry(index, [&](const std::uint8_t* bytes, std::size_t count) {
                if (!data)
                    digest.Restart();
                data = true;
                digest.Update(bytes, count);
                if (keep)
                    text.append(reinterpret_cast<const char*>(bytes), count);
            });
            // Reached only if ReadEntry did not raise: after a failure Sha256 stays empty and the
            // part of the manifest read so far is dropped.
            report.Sha256 = data ? digest.FinishUpperHex() : kEmptyDigest;
            if (keep)
                manifestText_ = std::move(text);
        } catch (const EZipReader& error) {
            // The loop goes on, so one damaged entry does not hide faults in the next ones. A
            // stream error is not caught here and ends the check in Run.
            Find(index, entry.Name, error.what());
        }
        // An entry without packed data adds nothing to done, but its name is still told.
        if (progress_ && entry.CompressedSize == 0)
            progress_(done, total, report.Name);
    }
}

void TChecker::CheckManifest()
{
    std::size_t count = 0;
    for (const TPackageEntryReport& entry : result_.Entries)
        count += entry.Name == kManifestName;
    if (count == 0) {
        Find(std::nullopt, {}, std::string("В пакете нет манифеста ") + kManifestName);
        return;
    }
    if (count > 1) {
        // Each copy gets the finding, since nothing tells which one a receiver would end up with.
        for (std::size_t i = 0; i < result_.Entries.size(); ++i) {
            if (result_.Entries[i].Name == kManifestName)
                Find(i, kManifestName, "манифест встречается в пакете " + CountText(count, "раз", "раза", "раз"));
        }
        return;
    }
    // The text is also absent when the manifest was over kMaxManifestSize or skipped for its
    // ratio; both have their finding from ReadEntries.
    if (!manifestText_)
        return; // its data could not be read: that is reported already
    CheckManifestText(std::move(*manifestText_), *manifest_, result_);
    manifestText_.reset();
}

} // namespace

const char* ManifestRoleText(TManifestRole role)
{
    switch (role) {
    case TManifestRole::mrNone: return "нет";
    case TManifestRole::mrScan: return "Contract";
    case TManifestRole::mrRequest: return "File";
    case TManifestRole::mrManifest: return "манифест";
    }
    return "";
}

std::string TableEntryName(const std::string& name)
{
    // The head keeps most of the name; the tail shows its extension.
    constexpr std::size_t kTail = 19;
    // 80 - 19 - 1 = 60 characters, the one being the "…".
    constexpr std::size_t kHead = kTableNameLength - kTail - 1;
    const auto unquoted = [](const std::string& text) {
        const std::string quoted = QuoteEntryName(text);
        return quoted.substr(2, quoted.size() - 4); // "«" and "»" are two bytes each
    };
    // No more bytes than that: no more characters either.
    if (name.size() <= kTableNameLength)
        return unquoted(name);
    // Bytes and characters differ in UTF-8: 60 Cyrillic letters take 120 bytes, yet the name is
    // shown whole.
    const std::size_t count = CharacterCount(name);
    if (count <= kTableNameLength)
        return unquoted(name);
    // NextCodePoint moves the offset past one character, so both cuts fall between characters and
    // never inside a sequence.
    std::size_t head = 0;
    for (std::size_t n = 0; n < kHead; ++n)
        NextCodePoint(name, head);
    std::size_t tail = head;
    // For a name of 100 characters this passes over numbers 60 to 80, counted from 0, and leaves
    // the last 19.
    for (std::size_t n = kHead; n < count - kTail; ++n)
        NextCodePoint(name, tail);
    // The name is cut first and made visible afterwards, so the cut cannot split the visible form
    // of a control character.
    return unquoted(name.substr(0, head)) + "…" + unquoted(name.substr(tail));
}

std::string TPackageFinding::Message() const
{
    // The reader's own texts name the entry already.
    if (EntryName.empty() || Text.find(QuoteEntryName(EntryName)) != std::string::npos)
        return Text;
    return QuoteEntryName(EntryName) + ": " + Text;
}

std::string TPackageCheck::Verdict() const
{
    // Must come first: an unreadable package has no findings and would otherwise be called good.
    if (!Readable)
        return "Пакет не прочитан: " + ReadError;
    if (Findings.empty())
        return "Пакет в порядке: " + CountText(Entries.size(), "файл", "файла", "файлов") +
               ", контрольные суммы и манифест FileList.xml сходятся.";
    return "Пакет не годится: " + CountText(Findings.size(), "замечание", "замечания", "замечаний") + ".";
}

TPackageCheck CheckPackage(TStream& package, const TPackageCheckProgress& progress, std::uint32_t threads)
{
    return TChecker(package, progress, threads).Run();
}

TPackageCheck CheckPackage(const std::string& path, const TPackageCheckProgress& progress, std::uint32_t threads)
{
    // Asked before opening, so that a folder gets this message and not whatever an attempt to open
    // or read it would give.
    if (DirectoryExists(path)) {
        TPackageCheck unreadable;
        unreadable.Readable = false;
        unreadable.ReadError = "\"" + path + "\" — папка, а не файл";
        return unreadable;
    }
    // This handler is for the open; read failures during the check are already turned into a
    // result by Run.
    try {
        TFileStream stream(path, TFileStream::TMode::fmOpenRead);
        return CheckPackage(stream, progress, threads);
    } catch (const EStreamError& error) {
        TPackageCheck unreadable;
        unreadable.Readable = false;
        unreadable.ReadError = error.what();
        return unreadable;
    }
}

} // namespace zpack
