/*
 * Builds a small package with the real assembly and writer code and, on request, spoils it in one
 * defined way. A damage acts at one of two points: before the build it edits the manifest text or
 * the entry list, which leaves a well-formed archive with wrong content; after the build it
 * changes bytes of the finished file at offsets taken from the parsed archive. The table at the
 * end pairs each damage with the entry names and message texts expected for it.
 */
#include "DamagedPackages.h"

#include "manifest/FileList.h"
#include "package/PackageAssembly.h"
#include "support/ZipSupport.h"
#include "zip/ZipWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace zpack::test {

namespace {

// Shared by the cases in which an entry has no File element, often as a second problem beside the
// main one.
constexpr const char* kNotListed = "файла нет в манифесте: для него нет элемента File";

// Throws for an unknown name, so a mistyped case fails at once instead of damaging some other
// place.
std::size_t IndexOf(const std::vector<std::string>& names, const std::string& name)
{
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        throw std::runtime_error("no entry " + name + " in the test package");
    return static_cast<std::size_t>(found - names.begin());
}

// Changes the first match only. It throws when there is none, since a changed manifest format
// would otherwise leave the package undamaged without notice.
void Replace(std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("\"" + from + "\" not in the manifest");
    text.replace(at, from.size(), to);
}

// Inverting the lowest bit changes the byte whatever its value: 9 becomes 8. at() throws for an
// offset past the end.
void Flip(std::string& bytes, std::uint64_t at)
{
    bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x01);
}

// An extra entry named name, holding a few bytes of its own.
void AddEntry(TArchiveEntryList& entries, const TTestDir& dir, const std::string& name)
{
    // The file on disk is named by the entry count ("extra-4" for the usual four entries), so
    // entry names such as "../evil.xls" never become paths here.
    const std::string path = dir / ("extra-" + std::to_string(entries.size()));
    WriteFile(path, "extra entry " + name);
    // Inserted before the last entry so that the manifest stays last. The list must not be empty.
    entries.insert(entries.end() - 1, {name, path});
}

} // namespace

std::uint64_t TPackageLayout::LocalHeader(const std::string& name) const
{
    return LocalHeaders[IndexOf(Names, name)];
}

std::uint64_t TPackageLayout::CentralHeader(const std::string& name) const
{
    return CentralHeaders[IndexOf(Names, name)];
}

// A local header has 30 fixed bytes followed by the name; the sum holds while the writer adds no
// extra field. For scan.pdf, the first entry, it is 0 + 30 + 8 = 38, the offset in the expected
// message of the first case.
std::uint64_t TPackageLayout::Data(const std::string& name) const
{
    return LocalHeader(name) + 30 + name.size();
}

// Makes GoogleTest print a case by its name.
std::ostream& operator<<(std::ostream& out, const TPackageDamage& damage)
{
    return out << damage.Name;
}

// Builds dir/name and returns its path; a null damage gives a good package. Each name has its own
// work folder, so several packages can be built in one test folder.
std::string BuildTestPackage(const TTestDir& dir, const TPackageDamage* damage, const std::string& name)
{
    const std::string in = dir / "in/";
    // The inputs are written once for each folder, so packages built there later start from the
    // same files and differ only by their damage.
    if (!std::filesystem::exists(in)) {
        std::filesystem::create_directories(in);
        WriteFile(in + "scan.pdf", RandomText(200000, 21));
        std::string request;
        for (int i = 0; i < 3000; ++i)
            request += "row " + std::to_string(i) + ";request;1\n";
        WriteFile(in + "a.xls", request);
        // Nine bytes, which the ByteFlippedInASize case relies on: it turns the 9 into 8 and
        // expects both numbers in the message.
        WriteFile(in + "b.xls", "request B");
    }
    const std::string work = dir / ("work-" + name + "/");
    std::filesystem::create_directories(work);
    auto root = NewFileList();
    TArchiveEntryList entries;
    AssemblePackage(*root, in + "scan.pdf", {in + "a.xls", in + "b.xls"}, -1, work + "FileList.xml", entries);
    if (damage != nullptr && damage->BeforeBuild) {
        // The entries refer to the manifest by its path, so the edited text has to be back on disk
        // before the writer reads it.
        std::string manifest = ReadFile(work + "FileList.xml");
        damage->BeforeBuild(manifest, entries, dir);
        WriteFile(work + "FileList.xml", manifest);
    }
    const std::string path = dir / name;
    TZipWriter writer;
    // The writer must take every entry, the bad names and duplicates included, or the damage would
    // not reach the archive.
    EXPECT_EQ(writer.AddEntryList(entries, true), static_cast<std::int32_t>(entries.size()));
    EXPECT_EQ(writer.BuildArchive(path), TArchiveBuildResult::abrDone);
    if (damage != nullptr && damage->AfterBuild) {
        // Parsed before the bytes are changed, as the offsets must be those of the intact archive.
        const TParsedArchive parsed = ParseZipArchive(path);
        TPackageLayout layout;
        for (const TParsedCentralHeader& entry : parsed.Entries) {
            // The three lists grow together: an index found in Names is used in the other two.
            layout.Names.push_back(entry.Name);
            layout.LocalHeaders.push_back(entry.LocalHeaderOffset);
            layout.CentralHeaders.push_back(entry.Offset);
        }
        std::string bytes = ReadFile(path);
        damage->AfterBuild(bytes, layout);
        WriteFile(path, bytes);
    }
    return path;
}

const std::vector<TPackageDamage>& PackageDamages()
{
    // Each row gives a name, the step before the build, the step after it and the expected
    // problems as entry name and message text; {} means no step. An empty entry name marks a
    // problem of the package as a whole. The offsets added in the byte cases are ZIP fields: the
    // CRC-32 starts at byte 16 of a central header, the uncompressed size at byte 22 of a local
    // one.
    static const std::vector<TPackageDamage> damages = {
        {"ByteFlippedInData", {},
         [](std::string& b, const TPackageLayout& at) { Flip(b, at.Data("scan.pdf") + 1000); },
         {{"scan.pdf", "Данные записи «scan.pdf» (смещение 38): CRC-32 данных "}}},
        {"ByteFlippedInACrc", {},
         [](std::string& b, const TPackageLayout& at) { Flip(b, at.CentralHeader("a.xls") + 16); },
         {{"a.xls", "Локальный заголовок записи «a.xls» (смещение "}}},
        {"ByteFlippedInASize", {},
         [](std::string& b, const TPackageLayout& at) { Flip(b, at.LocalHeader("b.xls") + 22); },
         {{"b.xls", "): размер 8, а в центральном каталоге — 9."}}},
        {"ByteChangedInTheManifestsDigest",
         [](std::string& manifest, TArchiveEntryList&, const TTestDir&) {
             // SHA256Hash=" is 12 characters long, so this is the first digit of the digest. The
             // first match belongs to the root element, which comes before the File elements.
             const std::size_t at = manifest.find("SHA256Hash=\"") + 12;
             // The new digit is another valid upper-case one, so the digest keeps its form and is
             // wrong only in value.
             manifest[at] = manifest[at] == 'A' ? 'B' : 'A';
         },
         {},
         {{"scan.pdf", " не совпадает с SHA256Hash манифеста "}}},
        {"Truncated", {}, [](std::string& b, const TPackageLayout&) { b.resize(b.size() / 2); },
         {{"", "Архив не читается: Запись конца центрального каталога не найдена: файл обрезан или это не "
               "ZIP-архив."}}},
        {"EntryMissingFromTheManifest",
         [](std::string& manifest, TArchiveEntryList&, const TTestDir&) {
             // Only the element goes; b.xls itself stays in the archive.
             Replace(manifest, "<File FileName=\"b.xls\" FileSize=\"-1\" SHA256Hash=\"NOCALC\"/>", "");
         },
         {},
         {{"b.xls", kNotListed}}},
        {"ManifestMissing",
         [](std::string&, TArchiveEntryList& entries, const TTestDir&) { entries.pop_back(); },
         {},
         {{"", "В пакете нет манифеста FileList.xml"}}},
        {"NamesEqualForWindows",
         [](std::string&, TArchiveEntryList& entries, const TTestDir& dir) { AddEntry(entries, dir, "A.XLS"); },
         {},
         {{"A.XLS", "для Windows это то же имя, что у «a.xls»: у получателя один файл заменит другой"},
          {"A.XLS", kNotListed}}},
        {"NameLeavingThePackage",
         [](std::string&, TArchiveEntryList& entries, const TTestDir& dir) { AddEntry(entries, dir, "../evil.xls"); },
         {},
         {{"../evil.xls", "имя выводит за пределы папки пакета (в нём есть «..»)"}, {"../evil.xls", kNotListed}}},
        {"EntryInAFolder",
         [](std::string&, TArchiveEntryList& entries, const TTestDir& dir) { AddEntry(entries, dir, "docs/c.xls"); },
         {},
         {{"docs/c.xls", "файл лежит в папке, а все файлы пакета должны быть на верхнем уровне"},
          {"docs/c.xls", kNotListed}}},
        {"NameWindowsRefuses",
         [](std::string&, TArchiveEntryList& entries, const TTestDir& dir) { AddEntry(entries, dir, "con.xls"); },
         {},
         {{"con.xls", "имя недопустимо для Windows: \"con\" — имя устройства Windows"}, {"con.xls", kNotListed}}},
        {"ManifestTwice",
         [](std::string&, TArchiveEntryList& entries, const TTestDir& dir) { AddEntry(entries, dir, "FileList.xml"); },
         {},
         {{"FileList.xml", "второй файл с тем же именем в пакете"},
          {"FileList.xml", "манифест встречается в пакете 2 раза"},
          {"FileList.xml", "манифест встречается в пакете 2 раза"}}},
        {"ManifestNotWellFormed",
         [](std::string& manifest, TArchiveEntryList&, const TTestDir&) { Replace(manifest, "</FileList>", "</Files>"); },
         {},
         {{"FileList.xml", "манифест не является правильным документом XML: смещение "}}},
        {"ManifestInAnotherNamespace",
         [](std::string& manifest, TArchiveEntryList&, const TTestDir&) {
             // Changes the namespace declared on the root. The File elements inherit it and are no
             // longer recognised, hence the two further problems for a.xls and b.xls.
             Replace(manifest, "http://tempuri.org/", "http://example.org/");
         },
         {},
         {{"FileList.xml", "корневой элемент в пространстве имён «http://example.org/XMLSchema.xsd», а должен быть в "
                           "«http://tempuri.org/XMLSchema.xsd»"},
          {"a.xls", kNotListed},
          {"b.xls", kNotListed}}},
        {"RootAttributesOutOfOrder",
         [](std::string& manifest, TArchiveEntryList&, const TTestDir&) {
             // The values stay the same, so the order is the only thing wrong.
             Replace(manifest, "TypeZ=\"Z\" Contract=\"scan.pdf\"", "Contract=\"scan.pdf\" TypeZ=\"Z\"");
         },
         {},
         {{"FileList.xml", "атрибуты корневого элемента: xmlns, Contract, TypeZ, SHA256Hash; должны быть xmlns, "
                           "TypeZ, Contract, SHA256Hash, в этом порядке"}}},
        {"DigestInLowerCase",
         [](std::string& manifest, TArchiveEntryList&, const TTestDir&) {
             const std::size_t at = manifest.find("SHA256Hash=\"") + 12;
             // Lower-cases the 64 digits of the SHA-256 in place, leaving its value unchanged. The
             // cast to unsigned char is needed because tolower is undefined for negative values.
             std::transform(manifest.begin() + static_cast<std::ptrdiff_t>(at),
                            manifest.begin() + static_cast<std::ptrdiff_t>(at + 64),
                            manifest.begin() + static_cast<std::ptrdiff_t>(at),
                            [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
         },
         {},
         {{"FileList.xml", "— не 64 шестнадцатеричные цифры в верхнем регистре"}}},
        {"ContractNamesNoEntry",
         [](std::string& manifest, TArchiveEntryList&, const TTestDir&) {
             // One edit, two problems: the new name has no entry, and scan.pdf is now named
             // neither by Contract nor by a File element.
             Replace(manifest, "Contract=\"scan.pdf\"", "Contract=\"other.pdf\"");
         },
         {},
         {{"FileList.xml", "Contract называет файл «other.pdf», которого в пакете нет"}, {"scan.pdf", kNotListed}}},
        {"FileElementWithoutItsEntry",
         [](std::string& manifest, TArchiveEntryList&, const TTestDir&) {
             // The reverse of EntryMissingFromTheManifest. Putting the element before the closing
             // tag keeps the XML well formed, so only the absent file is reported.
             Replace(manifest, "</FileList>", "<File FileName=\"c.xls\" FileSize=\"-1\" SHA256Hash=\"NOCALC\"/></FileList>");
         },
         {},
         {{"c.xls", "указан в манифесте, но в пакете такого файла нет"}}},
    };
    return damages;
}

} // namespace zpack::test
