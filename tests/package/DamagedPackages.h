// Test packages built as the build command builds them (package assembly, then the writer),
// whole or damaged in one way, with the findings the package check must report for each.
// Shared by the check's own tests and by those of zpack-cli --verify.
#pragma once

#include "support/TestSupport.h"
#include "zip/ArchiveEntryList.h"

#include <functional>
#include <string>
#include <vector>

namespace zpack::test {

// Where the records of the built package lie, found by the tests' own byte parse.
struct TPackageLayout {
    std::uint64_t LocalHeader(const std::string& name) const;
    std::uint64_t CentralHeader(const std::string& name) const;
    std::uint64_t Data(const std::string& name) const; // the first byte after the local name

    std::vector<std::string> Names;
    std::vector<std::uint64_t> LocalHeaders;
    std::vector<std::uint64_t> CentralHeaders;
};

struct TExpectedFinding {
    std::string EntryName;
    std::string Text; // the finding's text contains this
};

struct TPackageDamage {
    const char* Name;
    // Before the archive is built: the saved manifest's text and the entry list may change.
    std::function<void(std::string& manifest, TArchiveEntryList& entries, const TTestDir& dir)> BeforeBuild;
    // After: the package's bytes.
    std::function<void(std::string& bytes, const TPackageLayout& layout)> AfterBuild;
    std::vector<TExpectedFinding> Findings; // all of them, in the order found
};

std::ostream& operator<<(std::ostream& out, const TPackageDamage& damage);

// The package of scan.pdf, a.xls and b.xls (tab -1, request kind "Z"), with damage applied
// unless it is null; written to dir / name, which is returned. The source files are made in
// dir on first use.
std::string BuildTestPackage(const TTestDir& dir, const TPackageDamage* damage, const std::string& name = "p.zip");

// The damages of the table, each a way in which a package can go wrong.
const std::vector<TPackageDamage>& PackageDamages();

} // namespace zpack::test
