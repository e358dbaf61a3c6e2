// The package check: reads a submission package as its receiver would and says whether it
// is good, and if not, what is wrong with which entry, in Russian for the operator.
//
// A package is good when its archive holds together (ZIP reader), no entry declares more than
// kMaxExpansionRatio times its packed size (nor all entries together that many times the
// package's size), every entry reads back with its CRC-32 and sizes, every entry is a plain
// file (not a folder, a link or a device by its name or attributes) at the top level with a
// name Windows can hold, written in CP866 unless bit 11 says UTF-8, no two entries are one
// file as Windows compares names, FileList.xml is there once and is a document
// TManifestReader reads whose root FileList lies in the manifest namespace with the
// attributes xmlns, TypeZ, Contract, SHA256Hash in this order and a known request kind,
// Contract names an entry whose SHA-256 is SHA256Hash (64 upper-case hexadecimal digits),
// there is a File element and every element named File is a child of the root in the
// manifest namespace naming an entry other than the scan and the manifest, no entry twice,
// and every entry but the scan and the manifest has its File element.
#pragma once

#include "platform/Stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zpack {

// The manifest is read into memory; a larger one is refused unread.
inline constexpr std::uint64_t kMaxManifestSize = 16 * 1024 * 1024;

// Deflate packs at most about 1,030 to 1 (zeros), and no scan or request file comes near
// 1,000 to 1: an entry that declares more than this many times its packed size, or a package
// whose entries declare more than this many times its own size, is refused as a bomb before
// anything is unpacked.
inline constexpr std::uint64_t kMaxExpansionRatio = 1000;

// What an entry is for the manifest.
enum class TManifestRole : std::uint8_t {
    mrNone,     // not named by the manifest
    mrScan,     // named by Contract
    mrRequest,  // named by a File element
    mrManifest, // FileList.xml itself
};

// For the table: "—", "Contract", "File", "манифест".
const char* ManifestRoleText(TManifestRole role);

// The most characters of an entry's name that the table of entries shows; the findings give
// the name in full.
inline constexpr std::size_t kTableNameLength = 80;

// The entry's name as the table of entries shows it: control characters visible as the
// findings show them (QuoteEntryName, without the quotes), and a name longer than
// kTableNameLength characters cut to its start, "…" and its end, that many in all.
std::string TableEntryName(const std::string& name);

struct TPackageFinding {
    std::string EntryName; // UTF-8; empty when the finding is about the package as a whole
    std::string Text;      // Russian, without the name

    // "«name»: text", or the text alone.
    std::string Message() const;
};

struct TPackageEntryReport {
    std::string Name; // UTF-8
    std::uint64_t Size = 0;
    std::uint64_t PackedSize = 0;
    std::uint32_t Crc32 = 0; // as the directory gives it
    TManifestRole Role = TManifestRole::mrNone;
    std::string Sha256;      // of the data read, upper-case; empty when the data could not be read
    bool Good = true;        // no finding names this entry
};

struct TPackageCheck {
    // False when the package could not be read at all (it cannot be opened, or reading
    // failed); ReadError then holds the system's text and nothing else is set.
    bool Readable = true;
    std::string ReadError;
    std::vector<TPackageEntryReport> Entries; // in directory order
    std::vector<TPackageFinding> Findings;    // in the order found

    bool Good() const { return Readable && Findings.empty(); }
    // One line: "Пакет в порядке: ...", "Пакет не годится: ..." or "Пакет не прочитан: ...".
    std::string Verdict() const;
};

// Told how far the check has come: packed bytes read so far of all entries' total, and the
// entry being read. May raise (EAbort to cancel): the check then ends with that exception.
using TPackageCheckProgress =
    std::function<void(std::uint64_t doneBytes, std::uint64_t totalBytes, const std::string& entryName)>;

// Checks the package in stream (used, not owned). Findings never raise; a stream that fails
// to read gives Readable false. Raises only what progress raises, and std::bad_alloc. With
// threads 2 (or more) the SHA-256 of a large entry is taken on a second thread while its data
// is read, inflated and CRC-checked on the caller's, which on two cores costs the longer of
// the two instead of their sum; with 1, all on the caller's (to compare the two).
TPackageCheck CheckPackage(TStream& package, const TPackageCheckProgress& progress = {}, std::uint32_t threads = 2);
// The same for the file at path; a file that cannot be opened gives Readable false.
TPackageCheck CheckPackage(const std::string& path, const TPackageCheckProgress& progress = {},
                           std::uint32_t threads = 2);

} // namespace zpack
