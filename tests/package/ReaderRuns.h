// What the tests of hostile and of good packages share: the findings as text, keeping a case's
// package for timing or for the fuzz corpus, and every reader run on it with the contract.
#pragma once

#include "package/PackageCheck.h"
#include "support/TestSupport.h"

#include <string>

namespace zpack::test {

// The files of a package in the folder in/ of dir, as a user hands them to a writer: scan.pdf,
// a.xls, Заявка.xls and FileList.xml naming the scan and both request files.
void WriteSourceFiles(const TTestDir& dir);
inline constexpr const char* kSourceFiles = "scan.pdf a.xls Заявка.xls FileList.xml";

// Each finding's message on a line of its own, for a failure's message.
std::string FindingsText(const TPackageCheck& check);

// With ZPACK_HOSTILE_DIR set, the package at path is kept there as <case>.zip (the test's
// name after its last "/"), and text, if any, as <case>.readers.txt: to time zpack-cli
// --verify on it, or to seed the fuzz corpus.
void KeepPackage(const std::string& path, const std::string& text = {});

// Unpacks the package at path with every reader (support/ReaderContract.h), in folder, and
// records what each unpacked in the test's output and beside the kept package. Where the
// check says good, expects each to keep the contract; where it says bad, only records.
void ExpectReadersKeepTheContract(const std::string& path, const std::string& folder, const TPackageCheck& check);

} // namespace zpack::test
