// The package check on packages whose FileList.xml is crafted: manifests that readers could
// take for other files or counts than the check sees, which must be findings, and the forms
// of a good manifest that other writers may choose, which must pass. Then the names of the
// report's table, which stay short whatever the package names.
#include "DamagedPackages.h"

#include "manifest/FileList.h"
#include "package/PackageCheck.h"

#include <gtest/gtest.h>

#include <regex>

namespace zpack::test {
namespace {

// The manifest as our writer makes it, in pieces: "$DIGEST" stands for the scan's SHA-256.
const std::string kDeclaration = "<?xml version=\"1.0\"?>";
// Starts with a space so that it can follow an element name or another attribute directly. The
// default namespace declared here is what puts an unprefixed File child into the manifest's
// namespace.
const std::string kRootAttributes =
    std::string(" xmlns=\"") + kManifestNamespace + "\" TypeZ=\"Z\" Contract=\"scan.pdf\" SHA256Hash=\"$DIGEST\"";
const std::string kRoot = "<FileList" + kRootAttributes + ">";
const std::string kEnd = "</FileList>";

// The tag is pasted as given, so it can carry a namespace declaration or a trailing space.
// File("b.xls", "File ") yields "<File  FileName" with two spaces, which lets a marker find that
// element and not an earlier one with a single space. The name is not escaped, and the case that
// passes "&b;" depends on that.
std::string File(const std::string& name, const std::string& tag = "File")
{
    // The element closes itself, so a case that needs content inside a File has to spell out its
    // opening tag by hand.
    return "<" + tag + " FileName=\"" + name + "\" FileSize=\"-1\" SHA256Hash=\"NOCALC\"/>";
}

const std::string kBothFiles = File("a.xls") + File("b.xls");

// Name also becomes part of the gtest test name, so it has to be unique in the table and made of
// letters, digits and underscores.
struct THostileCase {
    const char* Name;
    std::string Manifest;
    // All findings, in order. A "{marker}" in a text stands for the offset at which marker
    // first appears in the manifest. None: the package is good.
    std::vector<TExpectedFinding> Findings;
    // Last and with a default, so that a case with both requests can leave it out. The case
    // without File elements sets it, which keeps its expected list to the one finding about the
    // manifest.
    bool WithoutRequests = false; // the package holds the scan and the manifest only
};

// gtest finds this overload through the argument's namespace and prints the case by name when a
// test fails, instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const THostileCase& c)
{
    return out << c.Name;
}

constexpr const char* kInManifest = "FileList.xml";
constexpr const char* kNotListed = "файла нет в манифесте: для него нет элемента File";
// Ends right before the number, so a case appends its marker directly. Every case with this text
// expects no other finding: once the manifest fails to parse, its files are not reported as
// unlisted.
const std::string kNotXml = "манифест не является правильным документом XML: смещение ";

// The count is in copies of the text, not in bytes: 200 copies of a Cyrillic letter make 200
// characters but 400 bytes in UTF-8.
std::string Repeated(const std::string& text, std::size_t count)
{
    std::string all;
    for (std::size_t i = 0; i < count; ++i)
        all += text;
    return all;
}

// The names a0, a1 and so on all differ, because a repeated attribute name would itself break XML
// and hide the limit under test. Each attribute brings its own leading space.
std::string ManyAttributes(int count)
{
    std::string attributes;
    for (int i = 0; i < count; ++i)
        attributes += " a" + std::to_string(i) + "=\"\"";
    return attributes;
}

// Built from the strings above, which must stay defined before it, since globals in one file are
// initialised from top to bottom. For a malformed name the marker points at the offending
// character, not at the start of the tag. In TooManyElements the root, two files and 99,997
// fillers make exactly 100,000 elements, so the differently named <y/> is the first one over the
// limit.
const THostileCase kCases[] = {
    // Files and counts another reader could see.
    {"FileNestedDeeper",
     kDeclaration + kRoot + kBothFiles + "<Group>" + File("c.xls") + "</Group>" + kEnd,
     {{kInManifest, "элемент File на смещении {<File FileName=\"c.xls\"} вложен в <Group>, а элементы File должны "
                    "лежать прямо в корне FileList"}}},
    {"FileNestedInAFile",
     kDeclaration + kRoot + File("a.xls") + "<File FileName=\"b.xls\">" + File("b.xls", "File ") + "</File>" + kEnd,
     {{kInManifest, "элемент File на смещении {<File  FileName} вложен в <File>, а элементы File должны лежать "
                    "прямо в корне FileList"}}},
    {"RequestListedTwice",
     kDeclaration + kRoot + kBothFiles + File("a.xls", "File ") + kEnd,
     {{"a.xls", "элемент File на смещении {<File  FileName} называет файл второй раз: он уже указан на смещении "
                "{<File FileName=\"a.xls\"}"}}},
    {"FileNamesTheScan",
     kDeclaration + kRoot + kBothFiles + File("scan.pdf") + kEnd,
     {{"scan.pdf", "элемент File на смещении {<File FileName=\"scan.pdf\"} называет скан документа из Contract: скан "
                   "не может быть файлом заявки"}}},
    {"FileNamesTheManifest",
     kDeclaration + kRoot + kBothFiles + File("FileList.xml") + kEnd,
     {{kInManifest, "элемент File на смещении {<File FileName=\"FileList.xml\"} называет сам манифест: манифест не "
                    "может быть файлом заявки"}}},
    {"NoFileAtAll",
     kDeclaration + "<FileList" + kRootAttributes + "/>",
     {{kInManifest, "в манифесте нет ни одного элемента File: в пакете нет файлов заявок"}},
     true},
    {"FileInNoNamespace",
     kDeclaration + kRoot + kBothFiles + File("c.xls", "File xmlns=\"\"") + kEnd,
     {{kInManifest, "элемент File на смещении {<File xmlns} вне пространств имён, а элементы File манифеста — в "
                    "«http://tempuri.org/XMLSchema.xsd»"}}},
    {"FileInAnotherNamespace",
     kDeclaration + kRoot + File("a.xls") + File("b.xls", "x:File xmlns:x=\"http://example.org/\"") + kEnd,
     {{kInManifest, "элемент x:File на смещении {<x:File} в пространстве имён «http://example.org/», а элементы File "
                    "манифеста — в «http://tempuri.org/XMLSchema.xsd»"},
      {"b.xls", kNotListed}}},
    {"FileWithoutFileName",
     kDeclaration + kRoot + kBothFiles + "<File FileSize=\"-1\"/>" + kEnd,
     {{kInManifest, "элемент File на смещении {<File FileSize} без атрибута FileName"}}},

    // Names that are not namespace-well-formed: every namespace-aware reader refuses them.
    {"EmptyPrefixDeclared",
     kDeclaration + "<FileList xmlns:=\"urn:x\"" + kRootAttributes + ">" + kBothFiles + kEnd,
     {{kInManifest, kNotXml + "{=\"urn:x\"}: нарушен синтаксис XML: здесь не может стоять этот знак, или имя не "
                              "подходит для пространств имён"}}},
    {"PrefixStartsWithADigit",
     kDeclaration + kRoot + kBothFiles + "<1p:Note xmlns:1p=\"urn:x\"/>" + kEnd,
     {{kInManifest, kNotXml + "{1p:Note}: нарушен синтаксис XML: здесь не может стоять этот знак, или имя не "
                              "подходит для пространств имён"}}},
    {"LocalPartStartsWithADigit",
     kDeclaration + kRoot + kBothFiles + "<p:1Note xmlns:p=\"urn:x\"/>" + kEnd,
     {{kInManifest, kNotXml + "{1Note}: нарушен синтаксис XML: здесь не может стоять этот знак, или имя не подходит "
                              "для пространств имён"}}},
    {"PrefixStartsWithADash",
     kDeclaration + kRoot + kBothFiles + "<-p:Note xmlns:-p=\"urn:x\"/>" + kEnd,
     {{kInManifest, kNotXml + "{-p:Note}: нарушен синтаксис XML: здесь не может стоять этот знак, или имя не "
                              "подходит для пространств имён"}}},
    {"AttributeLocalPartStartsWithADash",
     kDeclaration + kRoot + File("a.xls") + "<File p:-x=\"1\" xmlns:p=\"urn:x\" FileName=\"b.xls\"/>" + kEnd,
     {{kInManifest, kNotXml + "{-x=}: нарушен синтаксис XML: здесь не может стоять этот знак, или имя не подходит "
                              "для пространств имён"}}},

    // What the reader refuses on purpose, inside a package.
    {"EntityFromADocumentType",
     kDeclaration + "<!DOCTYPE FileList [<!ENTITY b \"b.xls\">]>" + kRoot + File("a.xls") + File("&b;") + kEnd,
     {{kInManifest,
       kNotXml + "{<!DOCTYPE}: объявление DOCTYPE не допускается: оно может менять содержание документа"}}},
    // Python's XML reader takes an alias of UTF-8 for a one-byte encoding.
    {"EncodingAlias",
     "<?xml version=\"1.0\" encoding=\"utf8\"?>" + kRoot + kBothFiles + kEnd,
     {{kInManifest, kNotXml + "{<?xml}: объявлена кодировка «utf8», а документ должен быть в UTF-8 и объявлять её "
                              "именем «UTF-8»"}}},
    {"TooManyElements",
     kDeclaration + kRoot + kBothFiles + Repeated("<x/>", 99'997) + "<y/>" + kEnd,
     {{kInManifest, kNotXml + "{<y/>}: в документе больше 100000 элементов"}}},
    {"TooManyAttributes",
     kDeclaration + "<FileList" + kRootAttributes + ManyAttributes(300) + ">" + kBothFiles + kEnd,
     {{kInManifest, kNotXml + "{<FileList}: у элемента <FileList> больше 256 атрибутов"}}},

    // Good manifests in forms other writers choose.
    {"AsWritten", kDeclaration + kRoot + kBothFiles + kEnd, {}},
    {"ByteOrderMark", "\xEF\xBB\xBF" + kDeclaration + kRoot + kBothFiles + kEnd, {}},
    {"NoDeclaration", kRoot + kBothFiles + kEnd, {}},
    {"DeclarationWithEncodingAndLineBreaks",
     "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\r\n" + kRoot + "\r\n  " + File("a.xls") + "\r\n  " +
         File("b.xls") + "\r\n" + kEnd + "\r\n",
     {}},
    {"CommentsAndProcessingInstructions",
     "<!-- made by hand --><?tool x?>" + kRoot + "<!-- a -->" + File("a.xls") +
         "<?pi?>" + File("b.xls") + kEnd + "<!-- end -->",
     {}},
    {"CData", kDeclaration + kRoot + "<![CDATA[<File FileName=\"c.xls\"/>]]>" + kBothFiles + kEnd, {}},
    {"PrefixedFileInTheManifestNamespace",
     kDeclaration + kRoot + File("a.xls") +
         File("b.xls", std::string("m:File xmlns:m=\"") + kManifestNamespace + "\"") + kEnd,
     {}},
    {"UnknownExtraElements",
     kDeclaration + kRoot + "<Note>text</Note>" + File("a.xls") + "<x:Extra xmlns:x=\"urn:x\" a=\"1\"><y/></x:Extra>" +
         File("b.xls") + kEnd,
     {}},
};

class HostileManifest : public ::testing::TestWithParam<THostileCase> {};

TEST_P(HostileManifest, GetsItsVerdict)
{
    const THostileCase& c = GetParam();
    TTestDir dir;
    // Filled by the callback while the package is being built and read again below to turn markers
    // into offsets, so it has to outlive the callback.
    std::string manifest;
    TPackageDamage crafted{c.Name,
                           [&](std::string& written, TArchiveEntryList& entries, const TTestDir&) {
                               // The match holds iterators into the written manifest, so the
                               // digest must be taken out before that string is overwritten.
                               const std::smatch digest = [&] {
                                   std::smatch match;
                                   // Asking for 64 hex digits passes over hashes given as NOCALC.
                                   std::regex_search(written, match, std::regex("SHA256Hash=\"([0-9A-F]{64})\""));
                                   return match;
                               }();
                               // Replacing the 7 characters of the placeholder by 64 moves
                               // everything after it by 57, which is why offsets are looked up in
                               // this text and not in the case's own.
                               manifest = std::regex_replace(c.Manifest, std::regex("\\$DIGEST"), digest[1].str());
                               written = manifest;
                               // Relies on the scan being the first entry and the manifest the
                               // last. The braces copy both entries before the list is replaced.
                               if (c.WithoutRequests)
                                   entries = {entries.front(), entries.back()};
                           },
                           {},
                           {}};
    const TPackageCheck check = CheckPackage(BuildTestPackage(dir, &crafted));
    // Holds for malformed manifests too: they are findings in a package that could still be read.
    ASSERT_TRUE(check.Readable);

    std::vector<std::string> expected;
    for (const TExpectedFinding& finding : c.Findings) {
        std::string text = finding.Text;
        // Searches from the start in each round, because the replacement invalidates the match.
        // The loop ends since digits bring in no new braces. In EntityFromADocumentType the
        // declaration takes 21 characters, so "{<!DOCTYPE}" becomes 21.
        for (std::smatch marker; std::regex_search(text, marker, std::regex("\\{([^}]+)\\}"));) {
            const std::size_t at = manifest.find(marker[1].str());
            // Stops on a marker that is not in the manifest, which would otherwise put a
            // meaningless number into the expected text.
            ASSERT_NE(at, std::string::npos) << marker[1];
            text.replace(static_cast<std::size_t>(marker.position(0)), marker.length(0), std::to_string(at));
        }
        // Both sides go through Message(), so the entry name is compared along with the text.
        expected.push_back(TPackageFinding{finding.EntryName, text}.Message());
    }
    std::vector<std::string> found;
    for (const TPackageFinding& finding : check.Findings)
        found.push_back(finding.Message());
    // Compares whole lists, so a missing, extra or reordered finding fails.
    EXPECT_EQ(found, expected);
    // The package must count as good exactly when no finding is expected.
    EXPECT_EQ(check.Good(), expected.empty()) << check.Verdict();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileManifest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TTableNameCase {
    const char* Name;
    std::string Entry;
    std::string Shown;
};

std::ostream& operator<<(std::ostream& out, const TTableNameCase& c)
{
    return out << c.Name;
}

// The tail has 20 characters and the cut keeps 19 of them, so the shown name loses the leading
// dash.
const std::string kLong = Repeated("я", 200) + "-end-of-the-name.xls";

// Up to 80 characters a name stays whole; a longer one keeps its first 60 and last 19 around an
// ellipsis, again 80 in all. Characters are counted, not bytes: 76 Cyrillic letters plus ".xls"
// take 156 bytes and are not cut. The cut comes before escaping, so a control character counts as
// one there and the shown text may grow to 83. The literal with \x01 is split because the
// following b would be read as another hex digit.
const TTableNameCase kTableNames[] = {
    {"Short", "Заявка №1.xls", "Заявка №1.xls"},
    {"ControlCharacterShown", "a\x01" "b.xls", "a\\x01b.xls"},
    {"EightyCharacters", Repeated("ж", 76) + ".xls", Repeated("ж", 76) + ".xls"},
    {"EightyOneCut", Repeated("ж", 77) + ".xls", Repeated("ж", 60) + "…" + Repeated("ж", 15) + ".xls"},
    {"LongCutAtBothEnds", kLong, Repeated("я", 60) + "…end-of-the-name.xls"},
    {"ControlCharacterInTheTail", Repeated("a", 100) + "\x02.xls",
        Repeated("a", 60) + "…" + Repeated("a", 14) + "\\x02.xls"},
};

class TableName : public ::testing::TestWithParam<TTableNameCase> {};

TEST_P(TableName, IsShownShort)
{
    EXPECT_EQ(TableEntryName(GetParam().Entry), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(Names, TableName, ::testing::ValuesIn(kTableNames),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace zpack::test
