/*
 * Builds the expected outline of an XML document by chained calls, and gets the actual one by
 * running an embedded Python script over a file, so that a test can compare the two as strings.
 * Each builder method appends one line in call order, while the script emits its lines in document
 * order, so the calls must follow the document. A change to a line's format has to be made in the
 * script and in the builder method alike.
 */
#include "manifest/XmlOutline.h"

#include "support/TestSupport.h"

#include <stdexcept>

namespace zpack::test {

namespace {

// Kept in step with Escape() below.
constexpr const char* kReaderScript = R"PY(
import sys
from xml.dom import minidom

def esc(s):
    return s.replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n').replace('\r', '\\r')

doc = minidom.parse(sys.argv[1])
lines = ['D\t%s\t%s\t%s' % (doc.version or '', doc.encoding or '',
                            '' if doc.standalone is None else ('yes' if doc.standalone else 'no'))]

def walk(node):
    for child in node.childNodes:
        if child.nodeType == child.ELEMENT_NODE:
            lines.append('E\t%s\t%s\t%s' % (child.namespaceURI or '', child.prefix or '', child.localName))
            for name, value in child.attributes.items():
                lines.append('A\t%s\t%s' % (esc(name), esc(value)))
            walk(child)
        elif child.nodeType == child.TEXT_NODE:
            lines.append('T\t' + esc(child.data))

walk(doc)
sys.stdout.buffer.write(''.join(line + '\n' for line in lines).encode('utf-8'))
)PY";

// Goes byte by byte, which leaves UTF-8 intact because the bytes of a multi-byte character never
// equal these ASCII ones. A tab becomes \t while a literal backslash followed by t becomes \\t, so
// the two stay distinct.
std::string Escape(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

} // namespace

TXmlOutline& TXmlOutline::Declaration(const std::string& version, const std::string& encoding,
                                      const std::string& standalone)
{
    lines_ += "D\t" + version + "\t" + encoding + "\t" + standalone + "\n";
    return *this;
}

TXmlOutline& TXmlOutline::Element(const std::string& namespaceUri, const std::string& prefix,
                                  const std::string& localName)
{
    // Unlike names and values of attributes, these fields go in unescaped, just as the script
    // prints them.
    lines_ += "E\t" + namespaceUri + "\t" + prefix + "\t" + localName + "\n";
    return *this;
}

TXmlOutline& TXmlOutline::Attribute(const std::string& name, const std::string& value)
{
    lines_ += "A\t" + Escape(name) + "\t" + Escape(value) + "\n";
    return *this;
}

TXmlOutline& TXmlOutline::Text(const std::string& text)
{
    lines_ += "T\t" + Escape(text) + "\n";
    return *this;
}

std::string ReadXmlOutline(const std::string& path)
{
    std::string output;
    // With -c the script itself is not an argument, so the path arrives as sys.argv[1].
    const int status = RunCommand("python3 -c " + ShellQuote(kReaderScript) + " " + ShellQuote(path), &output);
    if (status != 0)
        throw std::runtime_error("python3 minidom cannot read " + path + ":\n" + output);
    return output;
}

} // namespace zpack::test
