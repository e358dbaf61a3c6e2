// The strict XML reader of the package check: the manifest as written, documents that
// Python's expat (namespace-aware) accepts or refuses, and the reader's own refusals.
#include "manifest/FileList.h"
#include "manifest/XMLReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zpack::test {
namespace {

TEST(XMLReader, ReadsTheManifestAsItIsWritten)
{
    auto root = NewFileList();
    root->SetTypeZ("Z");
    root->SetContract("скан & <копия>.pdf");
    root->SetSHA256Hash(std::string(64, 'A'));
    root->Add()->SetFileName("a\"b'.xls");
    root->Add()->SetFileName("Заявка.xls");
    // ReadDocument() returns the root element, and the rest of the document is reached through its
    // Children.
    const TXMLElement document = TXMLReader::ReadDocument(root->OwnerDocument()->SaveToString());

    EXPECT_EQ(document.Name, "FileList");
    EXPECT_EQ(document.LocalName, "FileList");
    EXPECT_EQ(document.NamespaceUri, kManifestNamespace);
    // Here the xmlns declaration is one of the element's attributes, so the count is four: xmlns,
    // TypeZ, Contract and SHA256Hash.
    ASSERT_EQ(document.Attributes.size(), 4u);
    EXPECT_EQ(document.Attributes[0].Name, "xmlns");
    EXPECT_EQ(document.Attributes[1].Name, "TypeZ");
    EXPECT_EQ(document.Attributes[2].Name, "Contract");
    EXPECT_EQ(*document.Attribute("Contract"), "скан & <копия>.pdf");
    // An absent attribute gives a null pointer, not an empty string, so callers can tell the two
    // apart.
    EXPECT_EQ(document.Attribute("FileSize"), nullptr);
    // Must hold before Children is indexed below, so a wrong count ends the test.
    ASSERT_EQ(document.Children.size(), 2u);
    EXPECT_EQ(document.Children[0].NamespaceUri, kManifestNamespace);
    EXPECT_EQ(*document.Children[0].Attribute("FileName"), "a\"b'.xls");
    EXPECT_EQ(*document.Children[1].Attribute("FileName"), "Заявка.xls");
}

TEST(XMLReader, NormalisesAttributeValuesAsXmlRequires)
{
    // Raw white space and references are treated differently: the raw tab and the CR LF pair each
    // end up as one space, while the tab and carriage return given as references reach the value
    // unchanged.
    const TXMLElement document = TXMLReader::ReadDocument("<a v='x\ty\r\nz&#9;&#xD;&lt;&#1103;'/>");
    EXPECT_EQ(*document.Attribute("v"), "x y z\t\r<я");
}

// Documents on which our reader and expat must agree. Python reads them from hex lines and
// prints "1" (well-formed) or "0" for each.
const std::vector<std::string> kAgreement = {
    "<a/>",
    "<?xml version=\"1.0\"?><a/>",
    "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>\n<a/>\n",
    "\xEF\xBB\xBF<a/>",
    "<!-- c --><?pi data?><a>t<!--x-->&amp;&#x41;&#65;<![CDATA[<&]]><?p?></a><!-- d -->",
    "<a b='1' c=\"2\"></a >",
    "<p:a xmlns:p='u' xmlns='v'><b/><p:c p:d='1' d='2'/></p:a>",
    "<a xmlns='u'><b xmlns=''/></a>",
    "<a xml:lang='ru'/>",
    "<\xD0\xB0\xD0\xB1 \xD0\xB2='1'/>",
    "",
    "   ",
    "<a/><b/>",
    "<a/>text",
    "text<a/>",
    "<a x='1' x='2'/>",
    " <?xml version=\"1.0\"?><a/>",
    "<a/><?xml version=\"1.0\"?>",
    "<?XML version=\"1.0\"?><a/>",
    "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
    "<?xml encoding=\"UTF-8\"?><a/>",
    "<a>&bogus;</a>",
    "<a>&#0;</a>",
    "<a>&#xD800;</a>",
    "<a>&#;</a>",
    "<a>&amp</a>",
    "<a b=\"<\"/>",
    "<a b=\"&\"/>",
    "<a b=1/>",
    "<a b='1'c='2'/>",
    "<a></b>",
    "<a><b></a>",
    "<a>",
    "<a",
    "<p:a/>",
    "<a p:b='1'/>",
    "<a xmlns:p='u' xmlns:q='u' p:b='1' q:b='2'/>",
    "<a xmlns:p=''/>",
    "<a:b:c xmlns:a='u'/>",
    "<a xmlns='http://www.w3.org/XML/1998/namespace'/>",
    "<a xmlns:xmlns='u'/>",
    "<a>]]></a>",
    "<!-- a -- b --><a/>",
    "<!-- a ---><a/>",
    "<a/>\x01",
    std::string("<a/>\0", 5), // libxml2 stops at a NUL after the root element; XML forbids it
    std::string("<a/>\0\0.:", 8),
    std::string("<a>\0</a>", 8),
    "<a>\xFF</a>",
    "<a>\xC0\x80</a>",
    "<a>\xED\xA0\x80</a>",
    "<a><![CDATA[x]]</a>",
    "<a><!x></a>",
    "<?pi<a/>",
    "<1a/>",
    "<a 1b='1'/>",
    "<a/>&amp;",
};

// Two digits per byte let any content, including line feeds and zero bytes, travel as one line.
// The script turns the digits back into bytes, and an empty line into an empty document.
std::string HexLine(const std::string& bytes)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string line;
    // Unsigned bytes keep both table indexes within 0 to 15; 0xC0, for example, gives "c0".
    for (const unsigned char c : bytes) {
        line += kDigits[c >> 4];
        line += kDigits[c & 15];
    }
    return line;
}

TEST(XMLReader, AgreesWithExpatOnWhatIsWellFormed)
{
    TTestDir dir;
    std::string lines;
    for (const std::string& document : kAgreement)
        lines += HexLine(document) + "\n";
    WriteFile(dir / "documents.txt", lines);
    // Each line gets a new parser, since an expat parser cannot be used again after its final
    // Parse call. The namespace separator switches on namespace processing; without it "<p:a/>"
    // would be accepted. The True argument marks the end of input, so an unclosed "<a>" is an
    // error. The script starts at the left margin because Python would reject stray indentation.
    static constexpr const char* kScript = R"PY(
import sys, xml.parsers.expat
for line in open(sys.argv[1]):
    parser = xml.parsers.expat.ParserCreate(encoding='UTF-8', namespace_separator=' ')
    try:
        parser.Parse(bytes.fromhex(line.strip()), True)
        print(1)
    except xml.parsers.expat.ExpatError:
        print(0)
)PY";
    std::string verdicts;
    // With -c, Python puts the first argument after the script into sys.argv[1], so the path must
    // follow the quoted script.
    ASSERT_EQ(RunCommand("python3 -c " + ShellQuote(kScript) + " " + ShellQuote(dir / "documents.txt"), &verdicts, false),
              0);
    std::istringstream expat(verdicts);
    // The script prints one verdict per input line, so verdicts and documents are paired purely by
    // order.
    for (const std::string& document : kAgreement) {
        std::string verdict;
        ASSERT_TRUE(std::getline(expat, verdict));
        // Assumes acceptance until an EXMLReader says otherwise. The comparison uses just the
        // leading 1 or 0, and the text after it explains a mismatch.
        std::string ours = "1";
        try {
            TXMLReader::ReadDocument(document);
        } catch (const EXMLReader& error) {
            ours = "0 (" + std::string(error.what()) + ")";
        }
        EXPECT_EQ(ours.substr(0, 1), verdict) << "document: " << document << "\nours: " << ours;
    }
}

// Document is a std::string because some cases are built by Nested(); the names become test names
// and have to be unique.
struct TRefusalCase {
    const char* Name;
    std::string Document;
    const char* Message;
};

// GoogleTest prints the parameter through this operator, so a failure shows the case name and not
// the whole document, which for TooDeep is 1799 bytes long.
std::ostream& operator<<(std::ostream& out, const TRefusalCase& c)
{
    return out << c.Name;
}

class XMLReaderRefusal : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(XMLReaderRefusal, SaysWhatAndWhere)
{
    EXPECT_THROW_MSG(TXMLReader::ReadDocument(GetParam().Document), EXMLReader, GetParam().Message);
}

// The tag at level n starts at (n - 1) * 3, so level 257 is at 768, where the TooDeep case expects
// the refusal.
std::string Nested(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// These messages name the attribute, entity, prefix or tag at fault, so the expected texts depend
// on the documents beside them. For a mismatched end tag the offset is that of the tag's opening
// bracket: 3 in "<a></b>".
INSTANTIATE_TEST_SUITE_P(
    Refusals, XMLReaderRefusal,
    ::testing::Values(
        // expat reads these; this reader refuses them on purpose.
        TRefusalCase{"DocumentTypeDeclaration", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
                     "смещение 0: объявление DOCTYPE не допускается: оно может менять содержание документа"},
        TRefusalCase{"OtherEncoding", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a/>",
                     "смещение 0: объявлена кодировка «windows-1251», а документ должен быть в UTF-8"},
        TRefusalCase{"TooDeep", Nested(257), "смещение 768: элементы вложены глубже 256 уровней"},
        // Texts of a few well-formedness errors.
        TRefusalCase{"RepeatedAttribute", "<a x='1' x='2'/>", "смещение 9: атрибут x повторяется"},
        TRefusalCase{"UndefinedEntity", "<a>&bogus;</a>", "смещение 3: сущность &bogus; не определена"},
        TRefusalCase{"UndeclaredPrefix", "<p:a/>", "смещение 0: префикс p не объявлен"},
        TRefusalCase{"MismatchedEndTag", "<a></b>", "смещение 3: закрывающий тег </b> не соответствует открывающему <a>"},
        TRefusalCase{"SecondRoot", "<a/><b/>",
                     "смещение 4: после корневого элемента допустимы только пробелы, комментарии и инструкции обработки"},
        TRefusalCase{"NotUtf8", "<a>\xFF</a>", "смещение 3: байт 0xFF не входит в символ UTF-8"},
        TRefusalCase{"ControlCharacter", "<a>\x01</a>", "смещение 3: символ U+0001 недопустим в XML"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(XMLReader, TakesDeepNestingWithinTheLimit)
{
    // The deepest nesting still accepted; one more level is the TooDeep case above.
    EXPECT_NO_THROW(TXMLReader::ReadDocument(Nested(256)));
}

} // namespace
} // namespace zpack::test
