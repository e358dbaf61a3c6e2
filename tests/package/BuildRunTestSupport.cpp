/*
 * Reads a finished package back with python3 and unzip, so that a mistake in the writer cannot
 * hide behind the same mistake in a reader. ReadPackage hands its script to RunRecordScript, which
 * puts the output helper in front, runs it on the package and decodes the printed lines into
 * records by tag. ReadPackage then sorts those records into its report. A script that fails sets
 * the error text, and the rest of the report keeps its defaults.
 */
#include "BuildRunTestSupport.h"

#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace zpack::test {

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code a folder that cannot be opened gives an empty list instead of an
    // exception, so callers cannot tell a missing folder from an empty one.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    // Two digits make one byte: "6131" gives "a1". A single digit left at the end is ignored, and
    // stoi throws on text that is not hexadecimal.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

namespace {

// Prints one record a line: a tag, then each field as the hexadecimal of its bytes.
constexpr const char* kRecordPrelude = R"(
import sys
def out(tag, *fields):
    print(tag, *[(f if isinstance(f, bytes) else str(f).encode("utf-8", "surrogateescape")).hex() for f in fields])
)";

// Reads the package with modules that share no code with the writer or the manifest.
constexpr const char* kReadPackageScript = R"(
import hashlib, zipfile
import xml.etree.ElementTree as ET
ns = "{http://tempuri.org/XMLSchema.xsd}"
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    out("bad", "" if bad is None else bad)
    names = z.namelist()
    for n in names:
        out("name", n)
        out("sha", n, hashlib.sha256(z.read(n)).hexdigest())
    if "FileList.xml" in names:
        root = ET.fromstring(z.read("FileList.xml"))
        out("root", root.tag)
        for k, v in root.attrib.items():
            out("attr", k, v)
        for f in root.findall(ns + "File"):
            out("file", f.get("FileName"))
)";

} // namespace

std::multimap<std::string, std::vector<std::string>> RunRecordScript(const std::string& script,
                                                                     const std::string& zipPath, std::string& error)
{
    std::multimap<std::string, std::vector<std::string>> records;
    std::string output;
    // The path becomes sys.argv[1] of the script. An exception in Python ends it with a non-zero
    // status, so an unreadable archive lands here too.
    if (RunCommand("python3 -c " + ShellQuote(std::string(kRecordPrelude) + script) + " " + ShellQuote(zipPath),
                   &output, false) != 0) {
        error = "python3 could not read " + zipPath;
        return records;
    }
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        std::vector<std::string> fields;
        for (std::string field; words >> field;)
            fields.push_back(FromHex(field));
        // A field of no bytes prints as nothing at all.
        if (fields.empty())
            fields.emplace_back();
        // A multimap keeps equal keys in the order they were inserted, so the "name" records stay
        // in the order the script printed them.
        records.emplace(tag, std::move(fields));
    }
    return records;
}

TPackageReport ReadPackage(const std::string& zipPath)
{
    TPackageReport report;
    const auto records = RunRecordScript(kReadPackageScript, zipPath, report.Error);
    if (!report.Error.empty())
        return report;
    // The tags come in alphabetical order, not as printed, so no branch may rely on another having
    // run. fields[0] always exists because RunRecordScript adds an empty field where none was
    // read; for "bad" that empty field means no bad member.
    for (const auto& [tag, fields] : records) {
        if (tag == "bad")
            report.CrcOk = fields[0].empty();
        else if (tag == "name")
            report.Names.push_back(fields[0]);
        else if (tag == "sha")
            report.Sha256[fields[0]] = fields.at(1);
        else if (tag == "root")
            report.RootTag = fields[0];
        else if (tag == "attr")
            report.Root[fields[0]] = fields.size() > 1 ? fields[1] : std::string();
        else if (tag == "file")
            report.ManifestFiles.push_back(fields[0]);
    }
    return report;
}

bool UnzipAccepts(const std::string& zipPath)
{
    // -t tests the members without extracting them. unzip returns 1 for mere warnings, so those
    // count as a refusal as well.
    return RunCommand("unzip -tq " + ShellQuote(zipPath), nullptr) == 0;
}

} // namespace zpack::test
