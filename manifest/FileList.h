// The FileList.xml manifest: a typed binding over an XML document.
//
// NewFileList() creates a document whose root element FileList lies in the manifest
// namespace (declared as the default namespace on the root) and returns the root's binding.
// Each File child is bound by an IXMLFileDescription. Every value lives in the document;
// the bindings keep none of their own.
//
// Ownership: the document and its bindings are shared and reference-counted. Every
// binding holds the document, so it lives as long as any reference to the root, to an
// entry or to the document itself; dropping the last one frees it. Nothing is written to
// disk unless IXMLDocument::SaveToFile is called.
//
// Texts are std::string holding UTF-8. A value must be UTF-8 made of characters that
// XML 1.0 allows (no NUL or other control characters but tab, line feed and carriage
// return); a setter given anything else raises EXMLDocError and changes nothing.
// A getter of an attribute that was never set returns "" (GetFileSize raises
// EConvertError then, as "" is not an integer).
//
// One document belongs to one thread at a time; the binding does no locking.
#pragma once

#include "platform/Errors.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zpack {

// The manifest namespace: the default namespace of FileList.xml.
inline constexpr const char* kManifestNamespace = "http://tempuri.org/XMLSchema.xsd";

ZPACK_DECLARE_EXCEPTION(EXMLDocError, Exception);  // failures of the XML layer
ZPACK_DECLARE_EXCEPTION(EListError, Exception);    // "List index out of bounds (N)"
ZPACK_DECLARE_EXCEPTION(EConvertError, Exception); // "'text' is not a valid integer value"

// The document.
class IXMLDocument {
public:
    virtual ~IXMLDocument() = default;
    // Writes SaveToString() to the file at path, replacing an existing file. Raises
    // EXMLDocError carrying the system's text when the file cannot be created, written
    // or closed; a file left half-written is removed.
    virtual void SaveToFile(const std::string& path) = 0;
    // The whole document as bytes: <?xml version="1.0"?> directly followed by the root,
    // UTF-8 without a byte-order mark, no whitespace between elements, no final line
    // break, attributes in the order first set, empty elements in short form.
    virtual std::string SaveToString() const = 0;
};

// One File element: FileName, FileSize, SHA256Hash.
class IXMLFileDescription {
public:
    virtual ~IXMLFileDescription() = default;
    virtual std::string GetFileName() const = 0;
    // FileSize converted from its decimal text; EConvertError when it is not one.
    virtual std::int64_t GetFileSize() const = 0;
    virtual std::string GetSHA256Hash() const = 0;
    // Setters create the attribute on first setting, then replace its value in place.
    virtual void SetFileName(const std::string& value) = 0;
    // Stored as decimal text ("-1").
    virtual void SetFileSize(std::int64_t value) = 0;
    virtual void SetSHA256Hash(const std::string& value) = 0;
    virtual std::shared_ptr<IXMLDocument> OwnerDocument() const = 0;
};

// The FileList root and its collection of File entries, indexed from 0 in document order.
//
// An entry removed from the collection (Delete, Remove, Clear) is no longer written, but
// a binding still held for it stays usable: it then stands for a File element outside
// the list.
class IXMLFiles {
public:
    virtual ~IXMLFiles() = default;

    // Root attributes, with the same rules as those of an entry.
    virtual std::string GetContract() const = 0;
    virtual std::string GetSHA256Hash() const = 0;
    virtual std::int64_t GetFileSize() const = 0;
    virtual std::string GetTypeZ() const = 0;
    virtual void SetContract(const std::string& value) = 0;
    virtual void SetSHA256Hash(const std::string& value) = 0;
    virtual void SetFileSize(std::int64_t value) = 0;
    virtual void SetTypeZ(const std::string& value) = 0;

    // The index-th entry; EListError "List index out of bounds (index)" outside 0..Count()-1.
    // Asking twice for the same element gives the same binding.
    virtual std::shared_ptr<IXMLFileDescription> GetFile(std::int32_t index) const = 0;
    // Appends a new empty File element as the root's last child.
    virtual std::shared_ptr<IXMLFileDescription> Add() = 0;
    // Inserts a new empty File element so that it becomes entry index; index Count()
    // appends. EListError outside 0..Count().
    virtual std::shared_ptr<IXMLFileDescription> Insert(std::int32_t index) = 0;

    virtual std::int32_t Count() const = 0;
    // Removes every entry.
    virtual void Clear() = 0;
    // Removes the index-th entry; EListError outside 0..Count()-1.
    virtual void Delete(std::int32_t index) = 0;
    // Removes the entry and returns the index it had, or -1 when it is not in this list.
    virtual std::int32_t Remove(const std::shared_ptr<IXMLFileDescription>& entry) = 0;

    virtual std::shared_ptr<IXMLDocument> OwnerDocument() const = 0;
};

// A new document: the declaration version="1.0" and an empty root FileList carrying only
// its xmlns attribute. Returns the root's binding.
std::shared_ptr<IXMLFiles> NewFileList();

// The decimal text of a manifest integer: an optional sign and digits, in the signed
// 64-bit range. Anything else raises EConvertError "'text' is not a valid integer value".
std::int64_t XMLTextToInt64(const std::string& text);

// Empty when text is valid UTF-8 made only of XML 1.0 characters; otherwise what is
// wrong and where, e.g. "character U+0001 at offset 3 is not allowed in XML" (offsets
// count bytes from 0).
std::string FindXMLTextFault(const std::string& text);

} // namespace zpack
