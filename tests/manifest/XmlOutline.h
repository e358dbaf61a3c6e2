// An independent look at a saved XML file: Python's minidom (over expat) parses it and
// prints its outline, which a test compares with the outline it expects.
#pragma once

#include <string>

namespace zpack::test {

// One line per item, in document order:
//   D <version> <encoding> <standalone>      the declaration ("" for what it lacks)
//   E <namespace URI> <prefix> <local name>  an element
//   A <name> <value>                         an attribute of the element above, in file order,
//                                            xmlns declarations included
//   T <text>                                 a text node (whitespace between elements shows here)
// Fields are separated by tabs; backslash, tab, line feed and carriage return in names and
// values are written as \\, \t, \n, \r.
class TXmlOutline {
public:
    TXmlOutline& Declaration(const std::string& version, const std::string& encoding = "",
                             const std::string& standalone = "");
    TXmlOutline& Element(const std::string& namespaceUri, const std::string& prefix, const std::string& localName);
    TXmlOutline& Attribute(const std::string& name, const std::string& value);
    TXmlOutline& Text(const std::string& text);

    const std::string& Lines() const { return lines_; }

private:
    std::string lines_;
};

// The outline of the XML file at path as Python's minidom reads it. Throws
// std::runtime_error with the reader's output when it cannot parse the file.
std::string ReadXmlOutline(const std::string& path);

} // namespace zpack::test
