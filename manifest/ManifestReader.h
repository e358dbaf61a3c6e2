// Reads FileList.xml for the package check, through expat with namespace processing.
//
// It accepts exactly the namespace-well-formed XML 1.0 documents in UTF-8 (a byte-order
// mark may lead; a declared version must be 1.0 and a declared encoding "UTF-8", in any case,
// not an alias of it) that have no
// document type declaration. A declaration is refused rather than read: it could define entities and
// default attributes that change what the document says, and no entity other than the five
// predefined ones can then exist, external ones included. The document's size is its
// caller's limit; the number of elements, their depth, the attributes of one element and
// the parser's memory are limited here, so that no text of that size costs more than a
// fraction of a second.
//
// Of the document it keeps the root and every element whose local name is File, wherever
// it lies and in whatever namespace: that is what the check judges. Of a File element it keeps
// only the attributes a manifest gives one: FileName, FileSize and SHA256Hash.
#pragma once

#include "platform/Errors.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zpack {

// A document that is not well-formed, or that this reader refuses. The message is Russian
// and begins with the byte offset of the fault: "смещение 12: ...".
ZPACK_DECLARE_EXCEPTION(EManifestReader, Exception);
// Of those, a document refused whether or not it is well-formed: a document type
// declaration, another version or encoding declared, or a limit passed.
ZPACK_DECLARE_EXCEPTION(EManifestRefused, EManifestReader);

struct TXMLAttribute {
    std::string Name; // as written: "local" (no namespace) or "prefix:local"
    std::string Value; // references replaced and white space normalised, as XML requires
};

struct TXMLElement {
    std::string Name; // as written: "local" or "prefix:local"
    std::string LocalName;
    std::string NamespaceUri; // empty when the element is in no namespace
    // In document order; namespace declarations (xmlns, xmlns:p) are not among them, and a
    // File element's other attributes than FileName, FileSize and SHA256Hash are left out.
    std::vector<TXMLAttribute> Attributes;
    std::string ParentName; // as written; empty for the root
    std::size_t Depth = 0; // 0 for the root, 1 for its children
    std::size_t Offset = 0; // of the start tag's "<", in bytes from the start of the text

    // The attribute's value, or nullptr when the element has no attribute of that name.
    const std::string* Attribute(std::string_view name) const;
};

struct TManifestDocument {
    TXMLElement Root;
    // The root's attribute names as written, namespace declarations included, in document order.
    std::vector<std::string> RootAttributeNames;
    // Every element whose local name is File, in document order.
    std::vector<TXMLElement> Files;
};

class TManifestReader {
public:
    static constexpr std::size_t kMaxDepth = 256;
    // All elements of the document: one per request file and the root in a manifest we write.
    static constexpr std::size_t kMaxElements = 100'000;
    static constexpr std::size_t kMaxAttributes = 256; // of one element
    // What expat may allocate: its copy of the text (the next power of two above its size)
    // and its tables of names. A start tag with a million attributes ends here, before
    // expat has gathered them all.
    static constexpr std::size_t kMaxParserMemory = 64 * 1024 * 1024;

    // Reads the document in text; raises EManifestReader (EManifestRefused for a refusal of
    // this reader's own), and std::bad_alloc when memory runs out below the parser's limit.
    static TManifestDocument Read(std::string_view text);
};

} // namespace zpack
