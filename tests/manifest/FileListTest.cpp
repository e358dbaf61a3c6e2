// What the manifest document holds and how it is written: golden bytes, attribute order,
// escaping, the namespace, and read-back through an independent XML reader.
#include "manifest/FileList.h"
#include "manifest/XmlOutline.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace zpack {
namespace {

using test::ReadFile;
using test::ReadXmlOutline;
using test::TTestDir;
using test::TXmlOutline;

// Fill() and Expected() share this constant, but the golden texts below spell out the same digits,
// so a change here has to be made in those strings as well.
constexpr const char* kDigest = "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";

// Counts the occurrences of needle in text.
int CountOf(const std::string& text, const std::string& needle)
{
    int count = 0;
    // The search resumes one byte past the start of the last match, not past its end, so
    // overlapping matches count too: "aa" is found twice in "aaa".
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own directory
// and an untouched document, and no test sees attributes set by another.
class FileListTest : public ::testing::Test {
protected:
    // Fills the root and its entries in the order package assembly uses.
    void Fill(const std::string& typeZ, const std::string& contract, const std::vector<std::string>& names)
    {
        // Attributes are written in the order in which they were first set, so the sequence of
        // these calls is part of the expected bytes. Expected() lists TypeZ, Contract and
        // SHA256Hash in the same sequence.
        root_->SetTypeZ(typeZ);
        root_->SetContract(contract);
        root_->SetSHA256Hash(kDigest);
        for (const auto& name : names) {
            const auto entry = root_->Add();
            entry->SetFileName(name);
            // An attribute is written only once it has been set, so both placeholder values are
            // passed explicitly; an entry given just a name would carry neither.
            entry->SetFileSize(-1);
            entry->SetSHA256Hash("NOCALC");
        }
    }

    // Saves the document and returns the file's bytes.
    std::string Save()
    {
        // Each call writes to the same path, so a test that saves twice must find the newer state
        // in the second result.
        root_->OwnerDocument()->SaveToFile(Path());
        return ReadFile(Path());
    }

    std::string Path() const { return dir_ / "FileList.xml"; }

    // The outline of a manifest filled by Fill().
    static TXmlOutline Expected(const std::string& typeZ, const std::string& contract,
                                const std::vector<std::string>& names)
    {
        TXmlOutline outline;
        // The namespace is expected twice on the root: as the one the element belongs to, and as
        // the xmlns attribute that declares it.
        outline.Declaration("1.0")
            .Element(kManifestNamespace, "", "FileList")
            .Attribute("xmlns", kManifestNamespace)
            .Attribute("TypeZ", typeZ)
            .Attribute("Contract", contract)
            .Attribute("SHA256Hash", kDigest);
        for (const auto& name : names) {
            // A File element inherits the default namespace of the root, so it has the same
            // namespace but no xmlns attribute of its own.
            outline.Element(kManifestNamespace, "", "File")
                .Attribute("FileName", name)
                .Attribute("FileSize", "-1")
                .Attribute("SHA256Hash", "NOCALC");
        }
        return outline;
    }

    TTestDir dir_;
    std::shared_ptr<IXMLFiles> root_ = NewFileList();
};

TEST_F(FileListTest, ThreeEntriesGiveTheGoldenBytes)
{
    // In this file the macro stands first in the tests that go through ReadXmlOutline; the tests
    // that only compare bytes do without it.
    ZPACK_NEEDS_LINUX_TOOLS();
    Fill("ZTime", "scan.pdf", {"first.xls", "second.xls", "third.xls"});

    // The adjacent literals join into one line: the document has no encoding in its declaration,
    // no line break or indentation between elements, and no newline at the end.
    const std::string golden =
        R"(<?xml version="1.0"?><FileList xmlns="http://tempuri.org/XMLSchema.xsd" TypeZ="ZTime" )"
        R"(Contract="scan.pdf" SHA256Hash="E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855">)"
        R"(<File FileName="first.xls" FileSize="-1" SHA256Hash="NOCALC"/>)"
        R"(<File FileName="second.xls" FileSize="-1" SHA256Hash="NOCALC"/>)"
        R"(<File FileName="third.xls" FileSize="-1" SHA256Hash="NOCALC"/>)"
        R"(</FileList>)";
    // The in-memory text and the saved file are held to the same bytes, so the two ways of saving
    // cannot drift apart.
    EXPECT_EQ(root_->OwnerDocument()->SaveToString(), golden);
    EXPECT_EQ(Save(), golden);
    EXPECT_EQ(ReadXmlOutline(Path()), Expected("ZTime", "scan.pdf", {"first.xls", "second.xls", "third.xls"}).Lines());

    // This has to stop the test on a wrong count, because the calls below index entries up to 2.
    // Indexes start at zero, so entry 1 is second.xls.
    ASSERT_EQ(root_->Count(), 3);
    EXPECT_EQ(root_->GetFile(1)->GetFileName(), "second.xls");
    EXPECT_EQ(root_->GetFile(2)->GetFileSize(), -1);
    EXPECT_EQ(root_->GetFile(0)->GetSHA256Hash(), "NOCALC");
    EXPECT_EQ(root_->GetTypeZ(), "ZTime");
    EXPECT_EQ(root_->GetContract(), "scan.pdf");
    EXPECT_EQ(root_->GetSHA256Hash(), kDigest);
}

TEST_F(FileListTest, NewDocumentHoldsOnlyTheDeclarationAndTheRoot)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    // The namespace declaration is there before any setter has run, which is why xmlns precedes
    // the other attributes in the fuller documents.
    EXPECT_EQ(Save(), R"(<?xml version="1.0"?><FileList xmlns="http://tempuri.org/XMLSchema.xsd"/>)");
    EXPECT_EQ(ReadXmlOutline(Path()),
              TXmlOutline()
                  .Declaration("1.0")
                  .Element(kManifestNamespace, "", "FileList")
                  .Attribute("xmlns", kManifestNamespace)
                  .Lines());
    EXPECT_EQ(root_->Count(), 0);
    // Reading a text attribute that was never set gives an empty string and does not throw; the
    // numeric GetFileSize() behaves differently, as a later test shows.
    EXPECT_EQ(root_->GetContract(), "");
}

TEST_F(FileListTest, RootWithoutEntriesIsAnEmptyElementWithItsAttributes)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    Fill("Z", "scan.pdf", {});
    // Attributes alone do not bring out a separate end tag: without a child the root still closes
    // with "/>".
    EXPECT_EQ(Save(), R"(<?xml version="1.0"?><FileList xmlns="http://tempuri.org/XMLSchema.xsd" TypeZ="Z" )"
                      R"(Contract="scan.pdf" )"
                      R"(SHA256Hash="E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"/>)");
    EXPECT_EQ(ReadXmlOutline(Path()), Expected("Z", "scan.pdf", {}).Lines());
}

TEST_F(FileListTest, SettingAgainReplacesTheValueInItsFirstPosition)
{
    root_->SetTypeZ("ZTime");
    root_->SetContract("scan.pdf");
    // Contract is already in place when TypeZ is set again. Removing and appending the attribute
    // would put TypeZ after Contract, and the comparison below would fail.
    root_->SetTypeZ("ZAuto");
    const auto entry = root_->Add();
    entry->SetFileName("old.xls");
    entry->SetSHA256Hash("NOCALC");
    // The same rule is tried on an entry: FileName keeps its place ahead of SHA256Hash. FileSize
    // is never set here, so the expected File element has none.
    entry->SetFileName("new.xls");

    const std::string bytes = Save();
    EXPECT_EQ(bytes, R"(<?xml version="1.0"?><FileList xmlns="http://tempuri.org/XMLSchema.xsd" TypeZ="ZAuto" )"
                     R"(Contract="scan.pdf"><File FileName="new.xls" SHA256Hash="NOCALC"/></FileList>)");
    EXPECT_EQ(CountOf(bytes, "TypeZ="), 1);
    EXPECT_EQ(root_->GetTypeZ(), "ZAuto");
    EXPECT_EQ(entry->GetFileName(), "new.xls");
}

TEST_F(FileListTest, RootCarriesFileSizeOnlyWhenSet)
{
    Fill("ZMatr", "scan.pdf", {"a.xls", "b.xls"});
    EXPECT_EQ(CountOf(Save(), "FileSize="), 2); // the two entries', none on the root
    // The missing attribute reads as empty text, and empty text is not a number, so the getter
    // raises the conversion error with '' in its message instead of returning 0 or -1.
    EXPECT_THROW_MSG(root_->GetFileSize(), EConvertError, "'' is not a valid integer value");

    root_->SetFileSize(12345);
    EXPECT_EQ(root_->GetFileSize(), 12345);
    // FileSize is first set after Fill(), so it must come last on the root. The searched text runs
    // on into the first File tag to show that no other attribute follows.
    EXPECT_NE(Save().find(R"(SHA256Hash=")" + std::string(kDigest) + R"(" FileSize="12345"><File )"),
              std::string::npos);
}

// Texts that need escaping or are not ASCII are written as XML requires and read back
// unchanged, through the binding and through an independent reader.
struct TTextCase {
    // Becomes part of the test's name, so it must be unique and hold only characters GoogleTest
    // accepts there, such as letters and digits.
    const char* Label;
    const char* Text;
    const char* Written; // how it appears between the quotes in the file
};

// GoogleTest finds this overload by argument type and uses it to print the parameter.
void PrintTo(const TTextCase& c, std::ostream* os)
{
    *os << c.Label;
}

// Values are written between double quotes, so ' and > stay as they are while &, < and " are
// replaced. Tab, line feed and carriage return become character references, because a parser turns
// the raw characters in an attribute into spaces and the text would not read back unchanged.
constexpr TTextCase kTextCases[] = {
    {"Cyrillic", "Заявка на участие.xls", "Заявка на участие.xls"},
    {"Ampersand", "Tom & Jerry.xls", "Tom &amp; Jerry.xls"},
    {"LessThan", "a<b.xls", "a&lt;b.xls"},
    {"DoubleQuote", "say \"hi\".xls", "say &quot;hi&quot;.xls"},
    {"AllSpecial", "Счёт №5 & <копия> \"итог\" 'x' >.xls",
     "Счёт №5 &amp; &lt;копия> &quot;итог&quot; 'x' >.xls"},
    {"LineBreaksAndTab", "a\tb\nc\rd", "a&#09;b&#10;c&#13;d"},
    {"BeyondTheBasicPlane", "\xF0\x9F\x93\x84.pdf", "\xF0\x9F\x93\x84.pdf"},
};

class FileListTextTest : public FileListTest, public ::testing::WithParamInterface<TTextCase> {};

TEST_P(FileListTextTest, IsWrittenEscapedAndReadsBackUnchanged)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    const std::string text = GetParam().Text;
    // The same text goes into a root attribute and an entry attribute, so escaping is checked on
    // both kinds of element.
    Fill("Z", text, {text, "plain.xls"});

    const std::string bytes = Save();
    const std::string written = GetParam().Written;
    // The search includes both quotes, so the whole value has to match and not just a part of it.
    EXPECT_NE(bytes.find("Contract=\"" + written + "\""), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("<File FileName=\"" + written + "\""), std::string::npos) << bytes;
    EXPECT_EQ(bytes.substr(0, 3), "<?x"); // no byte-order mark

    EXPECT_EQ(root_->GetContract(), text);
    EXPECT_EQ(root_->GetFile(0)->GetFileName(), text);
    EXPECT_EQ(ReadXmlOutline(Path()), Expected("Z", text, {text, "plain.xls"}).Lines());
}

INSTANTIATE_TEST_SUITE_P(Texts, FileListTextTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.Label); });

// Every 64-bit value is stored as its decimal text and read back as the same value.
class FileListSizeTest : public FileListTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(FileListSizeTest, IsStoredAsDecimalText)
{
    const std::int64_t size = GetParam();
    const auto entry = root_->Add();
    entry->SetFileSize(size);
    // The root's size is set after the entry was added; it must still land in the root's own start
    // tag.
    root_->SetFileSize(size);

    const std::string text = std::to_string(size);
    EXPECT_EQ(entry->GetFileSize(), size);
    EXPECT_EQ(root_->GetFileSize(), size);
    EXPECT_EQ(Save(), R"(<?xml version="1.0"?><FileList xmlns="http://tempuri.org/XMLSchema.xsd" FileSize=")" + text
                          + R"("><File FileSize=")" + text + R"("/></FileList>)");
}

// 4294967296 is 2 to the power 32, which a 32-bit conversion would cut to 0. The smallest value
// has no positive counterpart in 64 bits, so code that negates it before printing would overflow.
INSTANTIATE_TEST_SUITE_P(Sizes, FileListSizeTest,
                         ::testing::Values(0, -1, 1, 4294967296, std::numeric_limits<std::int64_t>::max(),
                                           std::numeric_limits<std::int64_t>::min()));

// A value that XML cannot carry is refused and leaves the document as it was.
struct TBadTextCase {
    const char* Label;
    // A std::string and not a char pointer, because one case holds a zero byte that would end a C
    // string early.
    std::string Text;
    const char* Fault;
};

void PrintTo(const TBadTextCase& c, std::ostream* os)
{
    *os << c.Label;
}

// Offsets count bytes from zero: in "caf\xE9.xls" the bad byte is number 3. The Surrogate case is
// reported as a broken sequence and not as a forbidden character, since UTF-8 has no encoding for
// surrogates.
const TBadTextCase kBadTextCases[] = {
    {"ControlCharacter", "a\x01.xls", "character U+0001 at offset 1 is not allowed in XML"},
    {"Nul", std::string("a\0b", 3), "character U+0000 at offset 1 is not allowed in XML"},
    {"Latin1Byte", "caf\xE9.xls", "invalid UTF-8 sequence at offset 3"},
    {"Surrogate", "\xED\xA0\x80", "invalid UTF-8 sequence at offset 0"},
    {"NonCharacter", "x\xEF\xBF\xBE", "character U+FFFE at offset 1 is not allowed in XML"},
};

class FileListBadTextTest : public FileListTest, public ::testing::WithParamInterface<TBadTextCase> {};

TEST_P(FileListBadTextTest, IsRefusedAndChangesNothing)
{
    Fill("Z", "scan.pdf", {"a.xls"});
    const auto entry = root_->GetFile(0);
    // All three attributes tried below already have values, so a setter that dropped the old value
    // before checking the new one would show up in the final comparison.
    const std::string before = root_->OwnerDocument()->SaveToString();
    const std::string fault = GetParam().Fault;

    EXPECT_THROW_MSG(root_->SetContract(GetParam().Text), EXMLDocError, "Cannot set attribute \"Contract\": " + fault);
    EXPECT_THROW_MSG(entry->SetFileName(GetParam().Text), EXMLDocError, "Cannot set attribute \"FileName\": " + fault);
    EXPECT_THROW_MSG(entry->SetSHA256Hash(GetParam().Text), EXMLDocError,
                     "Cannot set attribute \"SHA256Hash\": " + fault);
    EXPECT_EQ(root_->OwnerDocument()->SaveToString(), before);
}

INSTANTIATE_TEST_SUITE_P(Texts, FileListBadTextTest, ::testing::ValuesIn(kBadTextCases),
                         [](const auto& info) { return std::string(info.param.Label); });

} // namespace
} // namespace zpack
