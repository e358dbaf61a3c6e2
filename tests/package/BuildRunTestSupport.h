// Helpers for the tests of the build run and of zpack-cli: an independent reading of a
// package, the names in a folder.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zpack::test {

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& folder);

// What Python's zipfile and xml.etree read from a package.
struct TPackageReport {
    std::string Error;                           // set when the package could not be read at all
    bool CrcOk = false;                          // zipfile.testzip() found no bad member
    std::vector<std::string> Names;              // in central directory order
    std::map<std::string, std::string> Sha256;   // member name -> lower-case SHA-256 of its bytes
    std::string RootTag;                         // "{namespace}FileList"
    std::map<std::string, std::string> Root;     // the root's attributes
    std::vector<std::string> ManifestFiles;      // FileName of each File element
};
TPackageReport ReadPackage(const std::string& zipPath);

// Runs a Python script on a package and reads back what it printed: one record a line, each
// field a hexadecimal UTF-8 text after a tag ("name 61", "sha 61 <digest>", ...), so that
// no name needs quoting. The records by tag, in order.
std::multimap<std::string, std::vector<std::string>> RunRecordScript(const std::string& script,
                                                                     const std::string& zipPath, std::string& error);
// A hexadecimal text back as its bytes.
std::string FromHex(const std::string& hex);

// True when `unzip -t` accepts the archive.
bool UnzipAccepts(const std::string& zipPath);

} // namespace zpack::test
