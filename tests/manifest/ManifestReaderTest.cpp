// The manifest reader of the package check: the manifest as written, the elements it keeps,
// what is well-formed as the JDK's own parser sees it, and the reader's own refusals and limits.
#include "manifest/ManifestReader.h"
#include "manifest/FileList.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zpack::test {
namespace {

TEST(ManifestReader, ReadsTheManifestAsItIsWritten)
{
    auto root = NewFileList();
    root->SetTypeZ("Z");
    root->SetContract("скан & <копия>.pdf");
    root->SetSHA256Hash(std::string(64, 'A'));
    root->Add()->SetFileName("a\"b'.xls");
    root->Add()->SetFileName("Заявка.xls");
    const std::string text = root->OwnerDocument()->SaveToString();
    // The input comes straight from the writer, so this test ties the two together: what FileList
    // escapes, the reader must restore.
    const TManifestDocument document = TManifestReader::Read(text);

    EXPECT_EQ(document.Root.Name, "FileList");
    EXPECT_EQ(document.Root.LocalName, "FileList");
    EXPECT_EQ(document.Root.NamespaceUri, kManifestNamespace);
    // Offset is the byte position of the element's opening angle bracket in the text passed to
    // Read().
    EXPECT_EQ(document.Root.Offset, text.find("<FileList"));
    EXPECT_EQ(document.RootAttributeNames, (std::vector<std::string>{"xmlns", "TypeZ", "Contract", "SHA256Hash"}));
    // Attribute() returns a pointer, null when the attribute is absent as the next check shows, so
    // it may be dereferenced only where the attribute is known to exist.
    EXPECT_EQ(*document.Root.Attribute("Contract"), "скан & <копия>.pdf");
    EXPECT_EQ(document.Root.Attribute("FileSize"), nullptr);
    ASSERT_EQ(document.Files.size(), 2u);
    EXPECT_EQ(document.Files[0].NamespaceUri, kManifestNamespace);
    EXPECT_EQ(document.Files[0].Depth, 1u);
    EXPECT_EQ(document.Files[0].ParentName, "FileList");
    // The trailing space in the searched text matters: without it the search would stop at the
    // root's "<FileList".
    EXPECT_EQ(document.Files[0].Offset, text.find("<File "));
    EXPECT_EQ(*document.Files[0].Attribute("FileName"), "a\"b'.xls");
    EXPECT_EQ(*document.Files[1].Attribute("FileName"), "Заявка.xls");
}

TEST(ManifestReader, NormalisesAttributeValuesAsXmlRequires)
{
    // A raw tab becomes a space, and the raw CR LF pair counts as one line end and becomes a
    // single space, giving "x y z". Characters written as references escape this, so &#9; and
    // &#xD; stay a real tab and carriage return, and &#1103; becomes я.
    const TManifestDocument document = TManifestReader::Read("<a v='x\ty\r\nz&#9;&#xD;&lt;&#1103;'/>");
    EXPECT_EQ(*document.Root.Attribute("v"), "x y z\t\r<я");
}

// Every element named File is kept, wherever it lies and in whatever namespace, with names
// as written; declarations are among the root's attribute names only, in document order.
TEST(ManifestReader, KeepsEveryFileElementWithItsPlace)
{
    // The prefix p is used in p:TypeZ before xmlns:p declares it later in the same tag. That is
    // legal, since a declaration covers its whole start tag, so the reader cannot resolve prefixes
    // strictly from left to right.
    const std::string text = "\xEF\xBB\xBF<!-- c --><m:FileList p:TypeZ='Z' xmlns:m='ns' xmlns:p='q' a='1'>"
                             "<m:File FileName='a' Note='n' p:FileName='c'/><x><File xmlns='ns' FileName='b'/></x>"
                             "<File/><Other FileName='c'/></m:FileList>";
    const TManifestDocument document = TManifestReader::Read(text);
    EXPECT_EQ(document.Root.Name, "m:FileList");
    EXPECT_EQ(document.Root.LocalName, "FileList");
    EXPECT_EQ(document.Root.NamespaceUri, "ns");
    EXPECT_EQ(document.RootAttributeNames, (std::vector<std::string>{"p:TypeZ", "xmlns:m", "xmlns:p", "a"}));
    // The two xmlns declarations drop out here, so four names in RootAttributeNames correspond to
    // two entries in Attributes.
    ASSERT_EQ(document.Root.Attributes.size(), 2u);
    EXPECT_EQ(document.Root.Attributes[0].Name, "p:TypeZ");
    EXPECT_EQ(document.Root.Attributes[1].Name, "a");

    // Tag is the start of the element's text, long enough to be found at the right place: "<m:File
    // " skips the root's "<m:FileList", and "<File/>" skips the File inside x.
    struct TExpected {
        std::string Name, Uri, Parent;
        std::size_t Depth;
        std::string Tag;
    };
    // The last File has an empty namespace because the root binds only the prefixes m and p and
    // sets no default. The default set on the File inside x ends with that element.
    const std::vector<TExpected> expected = {{"m:File", "ns", "m:FileList", 1, "<m:File "},
        {"File", "ns", "x", 2, "<File xmlns"}, {"File", "", "m:FileList", 1, "<File/>"}};
    // Stops the test on a wrong count, since the loop indexes document.Files by the positions of
    // the expected list.
    ASSERT_EQ(document.Files.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TXMLElement& file = document.Files[i];
        EXPECT_EQ(file.Name, expected[i].Name) << i;
        EXPECT_EQ(file.LocalName, "File") << i;
        EXPECT_EQ(file.NamespaceUri, expected[i].Uri) << i;
        EXPECT_EQ(file.ParentName, expected[i].Parent) << i;
        EXPECT_EQ(file.Depth, expected[i].Depth) << i;
        // The text starts with a three-byte byte-order mark, and the search runs over it too, so
        // offsets must include those bytes.
        EXPECT_EQ(file.Offset, text.find(expected[i].Tag)) << i;
    }
    // The first File also has Note and p:FileName. Neither may survive, and the prefixed name must
    // not be taken for FileName.
    ASSERT_EQ(document.Files[0].Attributes.size(), 1u) << "only those a manifest gives a File are kept";
    EXPECT_EQ(document.Files[0].Attributes[0].Name, "FileName");
    EXPECT_EQ(document.Files[1].Attributes.size(), 1u) << "the declaration is no attribute";
}

// Documents on which this reader and the JDK's parser (namespace-aware, sharing no code with
// expat) must agree. Java reads them from hex lines and prints "1" (well-formed) or "0" for
// each. Left out: document type declarations and encodings other than UTF-8, which this reader
// refuses on purpose, and XML 1.1, which it does not read.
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
    "<a xmlns='hB3C8A08CABF207DD0DC0BC3543892109B%%%%19AE06D002843'/>",
    "",
    "   ",
    "<a/><b/>",
    "<a/>text",
    "text<a/>",
    "<a x='1' x='2'/>",
    " <?xml version=\"1.0\"?><a/>",
    "<a/><?xml version=\"1.0\"?>",
    "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
    "<?xml encoding=\"UTF-8\"?><a/>",
    "<?xml version=\"0.0\"?><a/>",
    "<?xml version=\"2.0\"?><a/>",
    "<?xml version=\"1.\"?><a/>",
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
    // Names that are not namespace-well-formed.
    "<a xmlns:='u'/>",
    "<1p:a xmlns:1p='u'/>",
    "<p:1a xmlns:p='u'/>",
    "<p:-a xmlns:p='u'/>",
    "<-p:a xmlns:-p='u'/>",
    "<a xmlns:-p='u'/>",
    "<a p:='1' xmlns:p='u'/>",
    "<a>]]></a>",
    "<!-- a -- b --><a/>",
    "<!-- a ---><a/>",
    "<a/>\x01",
    std::string("<a/>\0", 5),
    std::string("<a>\0</a>", 8),
    "<a>\xFF</a>",
    "<a>\xC0\x80</a>",
    "<a>\xED\xA0\x80</a>",
    "<a><![CDATA[x]]</a>",
    "<a><!x></a>",
    "<?pi<a/>",
    "<a b\xEF\xBF\xBD" "c='1'/>", // name characters of the fourth edition of XML 1.0, not of the fifth
    "<a\xE2\x80\xBF/>",
    "<1a/>",
    "<a 1b='1'/>",
    "<a/>&amp;",
};

// Hex keeps one document on one line even when it contains line feeds or zero bytes. An empty
// document gives an empty line, which still counts as a line.
std::string HexLine(const std::string& bytes)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string line;
    // The bytes are taken as unsigned, because a negative char would give a negative index into
    // kDigits. For 0xEF the two steps pick digits 14 and 15, so "ef" is appended.
    for (const unsigned char c : bytes) {
        line += kDigits[c >> 4];
        line += kDigits[c & 15];
    }
    return line;
}

TEST(ManifestReader, AgreesWithTheJdkOnWhatIsWellFormed)
{
    ZPACK_NEEDS_LINUX_TOOLS();
    TTestDir dir;
    std::string lines;
    for (const std::string& document : kAgreement)
        lines += HexLine(document) + "\n";
    WriteFile(dir / "documents.txt", lines);
    std::string verdicts;
    // The command must succeed before its output is used; otherwise the loop below would compare
    // against missing verdicts.
    ASSERT_EQ(RunCommand("java " + ShellQuote(ZPACK_JAVA_XML_CHECK) + " " + ShellQuote(dir / "documents.txt"),
                  &verdicts, false),
        0);
    std::istringstream jdk(verdicts);
    // Verdicts carry no document number and are matched by position alone, so this loop has to
    // walk the list in the order in which the file was written.
    for (const std::string& document : kAgreement) {
        std::string verdict;
        // Running out of verdict lines ends the test here, so a checker that stopped early is not
        // mistaken for agreement.
        ASSERT_TRUE(std::getline(jdk, verdict));
        std::string ours = "1";
        try {
            TManifestReader::Read(document);
        } catch (const EManifestReader& error) {
            // Only the first character is compared with the verdict; the message after it serves
            // the failure output. An exception of another type is not caught and fails the test.
            ours = "0 (" + std::string(error.what()) + ")";
        }
        EXPECT_EQ(ours.substr(0, 1), verdict) << "document: " << document << "\nours: " << ours;
    }
}

struct TRefusalCase {
    // Used as the test's name suffix and as its printed form, so it must be unique and fit
    // GoogleTest's naming rules.
    const char* Name;
    std::string Document;
    std::string Message;
    // Tells a policy refusal from a syntax error. Version 1.1 is refused by policy, while version
    // 0.0 is an error in the document itself and leaves this false.
    bool OwnRefusal = false; // EManifestRefused: refused whether or not it is well-formed
};

std::ostream& operator<<(std::ostream& out, const TRefusalCase& c)
{
    return out << c.Name;
}

class ManifestReaderRefusal : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(ManifestReaderRefusal, SaysWhatAndWhere)
{
    try {
        TManifestReader::Read(GetParam().Document);
        // Reached only when Read() returned without throwing, which is itself the failure.
        ADD_FAILURE() << "read";
    } catch (const EManifestReader& error) {
        EXPECT_EQ(error.Message(), GetParam().Message);
        // The handler catches the base class, so the class name is what shows whether the more
        // specific EManifestRefused was thrown.
        EXPECT_STREQ(error.ClassName(), GetParam().OwnRefusal ? "EManifestRefused" : "EManifestReader");
    }
}

// Each start tag takes three bytes, so with 257 levels the first one over the limit starts at 256
// * 3 = 768, the offset the TooDeep case expects.
std::string Nested(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// The root counts as an element too. Children(100'000) therefore has 100001 elements, and the one
// over the limit is the last child, at 3 + 99999 * 4 = 399999.
std::string Children(std::size_t count)
{
    std::string text = "<r>";
    for (std::size_t i = 0; i < count; ++i)
        text += "<c/>";
    return text + "</r>";
}

// The names a0, a1 and so on are all different, so a refusal comes from their number and not from
// a repeated attribute. They sit in one tag, which is why the expected offset is 0.
std::string Attributes(std::size_t count)
{
    std::string text = "<r";
    for (std::size_t i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=''";
    return text + "/>";
}

// Offsets point at the cause. In ExternalEntity the DOCTYPE inside the comment, at 27, must be
// passed over and the real one at 49 reported. In RepeatedAttribute 9 is the second x. In
// MismatchedEndTag 8 is the name in the end tag, which itself begins at 6. A million attributes
// must be reported as too much memory, although they also exceed the limit of 256.
INSTANTIATE_TEST_SUITE_P(Refusals, ManifestReaderRefusal,
    ::testing::Values(
        // Well-formed, and refused on purpose.
        TRefusalCase{"DocumentTypeDeclaration", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
            "смещение 0: объявление DOCTYPE не допускается: оно может менять содержание документа", true},
        TRefusalCase{"ExternalEntity",
            "<?xml version='1.0'?>\n<!-- <!DOCTYPE --><?pi x?> <!DOCTYPE a SYSTEM 'file:///etc/passwd'><a/>",
            "смещение 49: объявление DOCTYPE не допускается: оно может менять содержание документа", true},
        TRefusalCase{"OtherVersion", "<?xml version='1.1'?><a/>", "смещение 0: версия XML «1.1»: читается только 1.0", true},
        TRefusalCase{"OtherEncoding", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a/>",
            "смещение 0: объявлена кодировка «windows-1251», а документ должен быть в UTF-8 и объявлять её именем "
            "«UTF-8»", true},
        // Python's XML reader takes an alias of UTF-8 for a one-byte encoding.
        TRefusalCase{"EncodingAlias", "<?xml version=\"1.0\" encoding=\"utf8\"?><a>\xD0\x96</a>",
            "смещение 0: объявлена кодировка «utf8», а документ должен быть в UTF-8 и объявлять её именем «UTF-8»",
            true},
        TRefusalCase{"TooDeep", Nested(257), "смещение 768: элементы вложены глубже 256 уровней", true},
        TRefusalCase{"TooManyElements", Children(100'000), "смещение 399999: в документе больше 100000 элементов", true},
        TRefusalCase{"TooManyAttributes", Attributes(257), "смещение 0: у элемента <r> больше 256 атрибутов", true},
        TRefusalCase{"TooMuchParserMemory", Attributes(1'000'000),
            "смещение 0: для разбора нужно больше 64 МиБ памяти: в документе слишком много имён или "
            "атрибутов", true},
        // Texts of a few well-formedness errors.
        TRefusalCase{"VersionNotOneDotSomething", "<?xml version='0.0'?><a/>", "смещение 0: версия XML «0.0» не 1.x"},
        TRefusalCase{"RepeatedAttribute", "<a x='1' x='2'/>", "смещение 9: атрибут повторяется"},
        TRefusalCase{"UndefinedEntity", "<a>&bogus;</a>", "смещение 3: ссылка на сущность, которая не определена"},
        TRefusalCase{"UndeclaredPrefix", "<p:a/>", "смещение 0: префикс не объявлен"},
        TRefusalCase{
            "MismatchedEndTag", "<r><a></b></r>", "смещение 8: закрывающий тег не соответствует открывающему <a>"},
        TRefusalCase{"SecondRoot", "<a/><b/>",
            "смещение 4: после корневого элемента допустимы только пробелы, комментарии и инструкции обработки"},
        TRefusalCase{"NotUtf8", "<a>\xFF</a>", "смещение 3: байт 0xFF не входит в символ UTF-8"},
        TRefusalCase{"ControlCharacter", "<a>\x01</a>", "смещение 3: символ U+0001 недопустим в XML"},
        TRefusalCase{"EmptyPrefix", "<a xmlns:='u'/>",
            "смещение 9: нарушен синтаксис XML: здесь не может стоять этот знак, или имя не подходит для "
            "пространств имён"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ManifestReader, TakesEachLimitItself)
{
    // These arguments are one below those of the refusal cases, which pins each limit from both
    // sides. With 99999 children and the root, the second document has exactly 100000 elements.
    EXPECT_NO_THROW(TManifestReader::Read(Nested(256)));
    EXPECT_NO_THROW(TManifestReader::Read(Children(99'999)));
    EXPECT_NO_THROW(TManifestReader::Read(Attributes(256)));
}

} // namespace
} // namespace zpack::test
