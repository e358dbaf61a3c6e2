// A strict reader of small XML documents such as FileList.xml: it accepts exactly the
// well-formed XML 1.0 documents (with namespaces) that need no document type declaration,
// and gives their elements with the attributes in the order written.
//
// The text must be UTF-8 (a byte-order mark may lead); a declared encoding must name UTF-8.
// Entity references are the five predefined ones and character references. A document type
// declaration is refused rather than read: it could define entities and default attributes
// that change what the document says. Elements may nest at most kMaxDepth deep.
#pragma once

#include "platform/Errors.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zpack {

// A document that is not well-formed, or that this reader refuses. The message is Russian
// and begins with the byte offset of the fault: "смещение 12: ...".
ZPACK_DECLARE_EXCEPTION(EXMLReader, Exception);

struct TXMLAttribute {
    std::string Name;  // as written, namespace declarations ("xmlns", "xmlns:p") included
    std::string Value; // references replaced and white space normalised, as an XML parser gives it
    std::size_t Offset = 0;
};

struct TXMLElement {
    std::string Name; // as written, "prefix:local" or "local"
    std::string LocalName;
    std::string NamespaceUri; // empty when the element is in no namespace
    std::vector<TXMLAttribute> Attributes; // in document order
    std::vector<TXMLElement> Children;     // child elements in document order; text is dropped
    std::size_t Offset = 0;

    // The attribute's value, or nullptr when the element has no attribute of that name.
    const std::string* Attribute(std::string_view name) const;
};

class TXMLReader {
public:
    static constexpr std::size_t kMaxDepth = 256;

    // Reads the document in text and returns its root element; raises EXMLReader.
    static TXMLElement ReadDocument(std::string_view text);

private:
    explicit TXMLReader(std::string_view text) : text_(text) {}
    TXMLElement Run();

    struct TScope;

    [[noreturn]] void Fail(std::size_t at, const std::string& problem) const;
    bool StartsWith(std::string_view prefix) const;
    long PeekChar(std::size_t& next) const;
    bool SkipSpace();
    void Expect(std::string_view literal, const char* what);
    std::string ReadName(const char* what);
    std::string ReadAttributeValue();
    void ReadReference(std::string& out);
    void ReadDeclaration();
    void ReadComment();
    void ReadProcessingInstruction();
    void ReadCData();
    void ReadCharData();
    void ReadMisc(bool afterRoot);
    // Reads a start tag; returns true for an empty-element tag.
    bool ReadStartTag(TXMLElement& element, TScope& scope);
    void ReadEndTag(const TXMLElement& element);

    std::string text_;
    std::size_t at_ = 0;
};

} // namespace zpack
