// The manifest binding round trip: any values the setters take are written by SaveToString
// and read back unchanged by libxml2, an XML reader that shares no code with the binding
// (pugixml), and by the package check's own reader (expat). Values the setters refuse are
// exactly those FindXMLTextFault names, and a refusal changes nothing.
#include "manifest/FileList.h"
#include "manifest/ManifestReader.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace zpack;

namespace {

using TAttributes = std::map<std::string, std::string>;

// The model the readers' output is compared with. The attribute maps leave attribute order out of
// the comparison, while Files keeps the order in which the elements were added, because the
// read-back elements are matched by index.
struct TExpected {
    TAttributes Root;
    std::vector<TAttributes> Files;
};

void Check(bool condition)
{
    // std::abort works in builds with NDEBUG too, where assert would vanish, and libFuzzer takes
    // the abort as a crash and keeps the input.
    if (!condition)
        std::abort();
}

// Calls a setter; the value is stored exactly when it is valid XML text.
template <typename Setter> void Set(Setter setter, const std::string& value, TAttributes& expected, const char* name)
{
    // The verdict is taken before the call, so both mistakes are caught: a faulty value that is
    // accepted and a valid one that is refused.
    const bool valid = FindXMLTextFault(value).empty();
    try {
        setter(value);
        Check(valid);
        // Reached after the setter has returned, so a refused value leaves no entry here. If the
        // refusal did leave an attribute behind, the whole-map comparisons below would fail.
        expected[name] = value;
    } catch (const EXMLDocError&) {
        Check(!valid);
    }
}

std::string Text(const xmlChar* text)
{
    // libxml2 can give null for the text of an attribute without child nodes, as in Contract="",
    // so null counts as the empty string.
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

TAttributes AttributesOf(xmlNode* node)
{
    TAttributes attributes;
    // libxml2 keeps namespace declarations apart from the properties list, so xmlns does not turn
    // up here and the expected map need not hold it.
    for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        // The last argument has entities replaced by their text, so &amp;amp; comes back as one
        // ampersand. The string belongs to the caller, hence the xmlFree after it is copied.
        xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
        attributes[Text(a->name)] = Text(value);
        xmlFree(value);
    }
    return attributes;
}

TAttributes AttributesOf(const TXMLElement& element)
{
    TAttributes attributes;
    for (const TXMLAttribute& a : element.Attributes)
        attributes[a.Name] = a.Value;
    return attributes;
}

struct TXmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xmlInitParser();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto root = NewFileList();
    TExpected expected;

    Set([&](const std::string& v) { root->SetTypeZ(v); }, input.ConsumeRandomLengthString(64), expected.Root, "TypeZ");
    Set([&](const std::string& v) { root->SetContract(v); }, input.ConsumeRandomLengthString(256), expected.Root,
        "Contract");
    Set([&](const std::string& v) { root->SetSHA256Hash(v); }, input.ConsumeRandomLengthString(80), expected.Root,
        "SHA256Hash");
    const int files = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < files; ++i) {
        const auto file = root->Add();
        // Added before the setters run: a refused name still leaves a File element in the
        // document, and it must have its counterpart here.
        expected.Files.emplace_back();
        Set([&](const std::string& v) { file->SetFileName(v); }, input.ConsumeRandomLengthString(256),
            expected.Files.back(), "FileName");
        const auto fileSize = input.ConsumeIntegral<std::int64_t>();
        file->SetFileSize(fileSize);
        expected.Files.back()["FileSize"] = std::to_string(fileSize);
        Check(file->GetFileSize() == fileSize);
        Set([&](const std::string& v) { file->SetSHA256Hash(v); }, input.ConsumeRandomLengthString(80),
            expected.Files.back(), "SHA256Hash");
    }
    // The getters give back what was set.
    if (expected.Root.count("Contract"))
        Check(root->GetContract() == expected.Root["Contract"]);

    const std::string xml = root->OwnerDocument()->SaveToString();
    // Without a recovery option, malformed XML yields null instead of a partial tree.
    // XML_PARSE_NONET keeps the parser off the network.
    const std::unique_ptr<xmlDoc, TXmlDocFree> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "FileList.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    Check(doc != nullptr);
    xmlNode* top = xmlDocGetRootElement(doc.get());
    Check(top != nullptr && Text(top->name) == "FileList");
    Check(top->ns != nullptr && Text(top->ns->href) == kManifestNamespace);
    Check(AttributesOf(top) == expected.Root);

    std::size_t index = 0;
    for (xmlNode* child = top->children; child != nullptr; child = child->next) {
        // Blank text between elements would be a node of its own and fail here, so SaveToString
        // has to write the File elements without indentation.
        Check(child->type == XML_ELEMENT_NODE && Text(child->name) == "File");
        Check(child->ns != nullptr && Text(child->ns->href) == kManifestNamespace);
        // Guards the indexing below. A surplus element fails here, a lacking one at the count
        // after the loop.
        Check(index < expected.Files.size());
        Check(AttributesOf(child) == expected.Files[index]);
        Check(child->children == nullptr);
        ++index;
    }
    Check(index == expected.Files.size());

    const TManifestDocument read = TManifestReader::Read(xml);
    Check(read.Root.LocalName == "FileList" && read.Root.NamespaceUri == kManifestNamespace);
    // RootAttributeNames counts the xmlns declaration, and has it first, while Root.Attributes
    // leaves it out. With three accepted root values there are four names here but three
    // attributes in the next comparison.
    Check(read.RootAttributeNames.size() == expected.Root.size() + 1 && read.RootAttributeNames[0] == "xmlns");
    Check(AttributesOf(read.Root) == expected.Root);
    Check(read.Files.size() == expected.Files.size());
    for (std::size_t i = 0; i < read.Files.size(); ++i) {
        Check(read.Files[i].Depth == 1 && read.Files[i].NamespaceUri == kManifestNamespace);
        Check(AttributesOf(read.Files[i]) == expected.Files[i]);
    }
    return 0;
}
