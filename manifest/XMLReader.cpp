// The grammar of XML 1.0 (fifth edition) and of Namespaces in XML 1.0, for documents
// without a document type declaration. The parse is iterative, so no input can exhaust the
// stack, and every lookup is by hash, so no input makes it quadratic.
#include "manifest/XMLReader.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace zpack {

namespace {

// The URI is built in for the prefix xml, which a document may use without declaring it;
// ReadStartTag lets a declaration pair the two only with each other.
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Tests XML's four white-space characters by value rather than through std::isspace, whose answer
// depends on the locale and which also takes vertical tab and form feed.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The gaps leave out the surrogates D800 to DFFF, FFFE, FFFF and every control below 0x20 except
// tab, line feed and carriage return. Run applies this to the raw text and ReadReference to the
// number in a character reference, so "&#1;" is refused just like the raw byte.
bool IsXmlChar(long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// PeekChar's -1 for the end of the text lies outside every range, here and in IsNameChar, so
// ReadName needs no end test of its own. The colon counts as a name character; whether it stands
// in a permitted place is settled later, by SplitName for elements and attributes.
bool IsNameStartChar(long c)
{
    return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(long c)
{
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

std::string CodePointText(long c)
{
    char text[24];
    // At least four hexadecimal digits, so 0xB gives "U+000B". Even a 64-bit long needs only 16
    // digits, which with "U+" and the terminating zero takes 19 of the 24 bytes.
    std::snprintf(text, sizeof text, "U+%04lX", c);
    return text;
}

// Changes ASCII letters only and leaves the bytes of multi-byte characters as they are, which is
// enough for the ASCII words it is compared with.
std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

} // namespace

// The namespace bindings in force: prefix ("" for the default) to its URIs, innermost last.
struct TXMLReader::TScope {
    // Each vector is a stack: ReadStartTag pushes and Run's close pops, so the outer URI comes
    // back when an inner element ends. A vector emptied this way stays in the map, so an unbound
    // prefix is either absent or has an empty vector.
    std::unordered_map<std::string, std::vector<std::string>> Bindings;
    // Per open element, the prefixes it declared.
    std::vector<std::vector<std::string>> Declared;
};

// Compares the name as written, so "p:x" is found by that spelling and not by its namespace.
// ReadStartTag refuses repeated names, so the first match is the only one. The pointer leads into
// Attributes and lasts only as long as that vector is left unchanged.
const std::string* TXMLElement::Attribute(std::string_view name) const
{
    for (const TXMLAttribute& attribute : Attributes) {
        if (attribute.Name == name)
            return &attribute.Value;
    }
    return nullptr;
}

// The reader copies the text, and the returned tree holds its own strings, so the caller's buffer
// need not outlive the call.
TXMLElement TXMLReader::ReadDocument(std::string_view text)
{
    TXMLReader reader(text);
    return reader.Run();
}

void TXMLReader::Fail(std::size_t at, const std::string& problem) const
{
    throw EXMLReader("смещение " + std::to_string(at) + ": " + problem);
}

bool TXMLReader::StartsWith(std::string_view prefix) const
{
    // The start is clamped because substr throws std::out_of_range when it lies beyond the end. At
    // or past the end the remainder is empty, and a non-empty prefix simply does not match.
    return std::string_view(text_).substr(std::min(at_, text_.size())).starts_with(prefix);
}

// Decodes the character at at_ without moving at_; next receives the position after it. A caller
// that accepts the character assigns next to at_ itself, as ReadName does. Returns -1 at the end
// of the text.
long TXMLReader::PeekChar(std::size_t& next) const
{
    next = at_;
    if (at_ >= text_.size())
        return -1;
    // The text was checked to be UTF-8 made of XML characters before the parse began.
    next = at_;
    return NextCodePoint(text_, next);
}

// The result says whether there was any space, for the places where the grammar demands some, such
// as before an attribute.
bool TXMLReader::SkipSpace()
{
    const std::size_t start = at_;
    while (at_ < text_.size() && IsSpace(text_[at_]))
        ++at_;
    return at_ > start;
}

void TXMLReader::Expect(std::string_view literal, const char* what)
{
    if (!StartsWith(literal))
        Fail(at_, std::string("ожидается «") + std::string(literal) + "» " + what);
    at_ += literal.size();
}

std::string TXMLReader::ReadName(const char* what)
{
    const std::size_t start = at_;
    std::size_t next = 0;
    if (!IsNameStartChar(PeekChar(next)))
        Fail(at_, std::string("ожидается ") + what);
    at_ = next;
    while (IsNameChar(PeekChar(next)))
        at_ = next;
    return std::string(text_.substr(start, at_ - start));
}

// Appends the replacement to out and leaves at_ after the ";". The result is not scanned again:
// "&amp;lt;" gives the four characters "&lt;" and not "<".
void TXMLReader::ReadReference(std::string& out)
{
    const std::size_t start = at_;
    ++at_; // '&'
    if (StartsWith("#")) {
        ++at_;
        // Only a lower-case x marks hexadecimal. After "&#X" no digit is found, and the reference
        // is refused as malformed.
        const bool hex = StartsWith("x");
        if (hex)
            ++at_;
        long value = 0;
        std::size_t digits = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                break;
            // For "&#x41;" the value goes 4, then 4 * 16 + 1 = 65, which is "A".
            value = value * (hex ? 16 : 10) + digit;
            // Pinning the value just past the last code point keeps the next step small, at most
            // 0x110000 * 16 + 15, so a 32-bit long cannot overflow. Once pinned it exceeds the
            // limit again after each further digit, and IsXmlChar then refuses it.
            if (value > 0x10FFFF)
                value = 0x110000; // stays out of range however many digits follow
            ++digits;
            ++at_;
        }
        if (digits == 0 || !StartsWith(";"))
            Fail(start, "ссылка на символ записана неверно");
        ++at_;
        if (!IsXmlChar(value))
            Fail(start, "ссылка на символ " + CodePointText(value) + ", недопустимый в XML");
        AppendUtf8(out, value);
        return;
    }
    const std::string name = ReadName("имя сущности после «&»");
    if (!StartsWith(";"))
        Fail(start, "ссылка на сущность не закрыта «;»");
    ++at_;
    static const std::unordered_map<std::string, char> kPredefined = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    const auto found = kPredefined.find(name);
    if (found == kPredefined.end())
        Fail(start, "сущность &" + name + "; не определена");
    out += found->second;
}

// Works byte by byte: the characters it looks for are ASCII, and no byte of a multi-byte UTF-8
// character can equal one. The other kind of quote is ordinary text inside the value.
std::string TXMLReader::ReadAttributeValue()
{
    if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\''))
        Fail(at_, "значение атрибута должно стоять в кавычках");
    const char quote = text_[at_++];
    std::string value;
    for (;;) {
        if (at_ >= text_.size())
            Fail(at_, "значение атрибута не закрыто");
        const char c = text_[at_];
        if (c == quote) {
            ++at_;
            return value;
        }
        if (c == '<')
            Fail(at_, "символ «<» в значении атрибута");
        // The reference appends to value directly and so bypasses the white-space replacement
        // below: "&#10;" stays a line feed, while a raw line feed becomes a space.
        if (c == '&') {
            ReadReference(value);
            continue;
        }
        // Line ends become one line feed, then every white-space character a space.
        if (c == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n')
            ++at_;
        // After the skip above, c still holds the carriage return, so a CR LF pair yields one
        // space: "a", CR, LF, "b" becomes "a b".
        value += IsSpace(c) ? ' ' : c;
        ++at_;
    }
}

// The order is fixed: version, then optionally encoding, then optionally standalone. Anything out
// of order, or not preceded by white space, is left unread and fails at the final Expect.
void TXMLReader::ReadDeclaration()
{
    const std::size_t start = at_;
    at_ += 5; // "<?xml"
    // Reads from the equals sign through the closing quote and leaves at_ after it. The value is
    // taken raw, without replacing references.
    const auto quoted = [this](const char* what) {
        SkipSpace();
        Expect("=", what);
        SkipSpace();
        if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\''))
            Fail(at_, std::string("значение ") + what + " должно стоять в кавычках");
        const char quote = text_[at_];
        const std::size_t end = text_.find(quote, at_ + 1);
        if (end == std::string::npos)
            Fail(at_, std::string("значение ") + what + " не закрыто");
        const std::string value(text_.substr(at_ + 1, end - at_ - 1));
        at_ = end + 1;
        return value;
    };
    if (!SkipSpace() || !StartsWith("version"))
        Fail(at_, "в объявлении XML первым должен идти атрибут version");
    at_ += 7;
    const std::string version = quoted("version");
    // The size test demands at least one digit after "1.", since the digit search alone would
    // accept "1." with nothing following.
    if (version.size() < 3 || !version.starts_with("1.") ||
        version.find_first_not_of("0123456789", 2) != std::string::npos)
        Fail(start, "версия XML «" + version + "» не 1.x");
    bool space = SkipSpace();
    if (space && StartsWith("encoding")) {
        at_ += 8;
        const std::string encoding = quoted("encoding");
        const std::string lower = Lower(encoding);
        if (lower != "utf-8" && lower != "utf8")
            Fail(start, "объявлена кодировка «" + encoding + "», а документ должен быть в UTF-8");
        space = SkipSpace();
    }
    if (space && StartsWith("standalone")) {
        at_ += 10;
        const std::string standalone = quoted("standalone");
        if (standalone != "yes" && standalone != "no")
            Fail(start, "standalone может быть только «yes» или «no»");
        SkipSpace();
    }
    Expect("?>", "в конце объявления XML");
}

// The first "--" after the opening must be the one that closes the comment. In "<!-- a --->" it is
// followed by a third "-" and not by ">", so the comment is refused.
void TXMLReader::ReadComment()
{
    const std::size_t start = at_;
    at_ += 4; // "<!--"
    const std::size_t dashes = text_.find("--", at_);
    if (dashes == std::string::npos)
        Fail(start, "комментарий не закрыт");
    if (dashes + 2 >= text_.size() || text_[dashes + 2] != '>')
        Fail(dashes, "«--» внутри комментария");
    at_ = dashes + 3;
}

void TXMLReader::ReadProcessingInstruction()
{
    const std::size_t start = at_;
    at_ += 2; // "<?"
    const std::string target = ReadName("цель инструкции обработки");
    // Run has already consumed a declaration at the very start, so a target of xml in any letter
    // case is refused here.
    if (Lower(target) == "xml")
        Fail(start, "объявление XML может стоять только в самом начале документа");
    if (target.find(':') != std::string::npos)
        Fail(start, "двоеточие в цели инструкции обработки");
    if (StartsWith("?>")) {
        at_ += 2;
        return;
    }
    // Without this, a target followed by a character that cannot be in a name, as in "<?a+b?>",
    // would pass as target a with data "+b".
    if (!SkipSpace())
        Fail(at_, "после цели инструкции обработки нужен пробел");
    const std::size_t end = text_.find("?>", at_);
    if (end == std::string::npos)
        Fail(start, "инструкция обработки не закрыта");
    at_ = end + 2;
}

void TXMLReader::ReadCData()
{
    const std::size_t start = at_;
    // The 9 is the length of "<![CDATA[". The content is dropped, and markup inside it is never
    // interpreted because the search looks only for the closing "]]>".
    const std::size_t end = text_.find("]]>", at_ + 9);
    if (end == std::string::npos)
        Fail(start, "секция CDATA не закрыта");
    at_ = end + 3;
}

// Run calls this only where the current character is neither "<" nor "&", so at least one byte is
// consumed and the main loop advances.
void TXMLReader::ReadCharData()
{
    const std::size_t end = std::min(text_.find_first_of("<&", at_), text_.size());
    // Cutting the view at end confines the search to this run of text, so the whole rest of the
    // document is not searched for every run. The view still starts at 0, which keeps bad an
    // offset into the document.
    const std::size_t bad = std::string_view(text_).substr(0, end).find("]]>", at_);
    if (bad != std::string::npos)
        Fail(bad, "«]]>» в тексте");
    at_ = end;
}

// Returns at the first thing that is not white space, a comment or a processing instruction; Run
// decides whether that is permitted there.
void TXMLReader::ReadMisc(bool afterRoot)
{
    for (;;) {
        SkipSpace();
        if (StartsWith("<!--"))
            ReadComment();
        else if (StartsWith("<?"))
            ReadProcessingInstruction();
        else if (StartsWith("<!DOCTYPE"))
            Fail(at_, afterRoot ? "объявление DOCTYPE после корневого элемента"
                                : "объявление DOCTYPE не допускается: оно может менять содержание документа");
        else
            return;
    }
}

namespace {

// Splits a qualified name; false when it has more than one colon or one at either end.
bool SplitName(const std::string& name, std::string& prefix, std::string& local)
{
    // "p:a" splits into p and a, and "a" gives an empty prefix; ":a", "a:" and "a:b:c" are
    // refused.
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos) {
        prefix.clear();
        local = name;
        return true;
    }
    if (colon == 0 || colon + 1 == name.size() || name.find(':', colon + 1) != std::string::npos)
        return false;
    prefix = name.substr(0, colon);
    local = name.substr(colon + 1);
    return true;
}

} // namespace

// Works in passes: read all the attributes, bring the declarations into force, then resolve the
// names. A declaration may follow its use, as in <p:a p:b="1" xmlns:p="u">, so no prefix can be
// resolved during reading. Each call that returns has added one entry to scope.Declared, also for
// an empty-element tag, and Run's close must remove it.
bool TXMLReader::ReadStartTag(TXMLElement& element, TScope& scope)
{
    element.Offset = at_;
    ++at_; // '<'
    element.Name = ReadName("имя элемента");
    bool empty = false;
    std::unordered_set<std::string> names;
    for (;;) {
        const bool space = SkipSpace();
        if (StartsWith("/>")) {
            at_ += 2;
            empty = true;
            break;
        }
        if (StartsWith(">")) {
            ++at_;
            break;
        }
        if (at_ >= text_.size())
            Fail(element.Offset, "тег <" + element.Name + "> не закрыт");
        if (!space)
            Fail(at_, "перед атрибутом нужен пробел");
        TXMLAttribute attribute;
        attribute.Offset = at_;
        attribute.Name = ReadName("имя атрибута");
        SkipSpace();
        Expect("=", "после имени атрибута");
        SkipSpace();
        attribute.Value = ReadAttributeValue();
        // Compares names as written, which also catches a prefix declared twice in one tag.
        // Different prefixes for the same URI are caught by the expanded names below.
        if (!names.insert(attribute.Name).second)
            Fail(attribute.Offset, "атрибут " + attribute.Name + " повторяется");
        element.Attributes.push_back(std::move(attribute));
    }

    // The element's own namespace declarations come into force before its names are resolved.
    std::vector<std::string>& declared = scope.Declared.emplace_back();
    for (const TXMLAttribute& attribute : element.Attributes) {
        std::string prefix;
        if (attribute.Name == "xmlns")
            prefix.clear();
        else if (attribute.Name.starts_with("xmlns:"))
            prefix = attribute.Name.substr(6);
        else
            continue;
        const std::string& uri = attribute.Value;
        // The last condition refuses both mismatches: xml bound to another URI, and another
        // prefix, or the default, bound to the URI of xml. Declaring xml with its own URI is
        // permitted.
        if (prefix == "xmlns" || uri == kXmlnsNamespace || (prefix == "xml") != (uri == kXmlNamespace))
            Fail(attribute.Offset, "объявление " + attribute.Name + " с адресом «" + uri + "» запрещено");
        // Only the default namespace may be unset: xmlns="" pushes an empty URI, which hides an
        // outer default until the element ends.
        if (!prefix.empty() && uri.empty())
            Fail(attribute.Offset, "префикс " + prefix + " нельзя связать с пустым адресом");
        if (prefix.find(':') != std::string::npos)
            Fail(attribute.Offset, "имя " + attribute.Name + " не подходит для пространств имён");
        scope.Bindings[prefix].push_back(uri);
        declared.push_back(prefix);
    }
    // An unbound empty prefix means no namespace, while any other unbound prefix is an error. Both
    // the missing entry and the empty vector must be tested, since back() on an empty vector is
    // undefined.
    const auto resolve = [&scope, this](const std::string& prefix, std::size_t at) -> std::string {
        if (prefix == "xml")
            return std::string(kXmlNamespace);
        const auto found = scope.Bindings.find(prefix);
        if (found == scope.Bindings.end() || found->second.empty()) {
            if (prefix.empty())
                return {};
            Fail(at, "префикс " + prefix + " не объявлен");
        }
        return found->second.back();
    };

    std::string prefix;
    if (!SplitName(element.Name, prefix, element.LocalName))
        Fail(element.Offset, "имя " + element.Name + " не подходит для пространств имён");
    if (prefix == "xmlns")
        Fail(element.Offset, "префикс xmlns у элемента");
    element.NamespaceUri = resolve(prefix, element.Offset);

    std::unordered_set<std::string> expanded;
    for (const TXMLAttribute& attribute : element.Attributes) {
        if (attribute.Name == "xmlns" || attribute.Name.starts_with("xmlns:"))
            continue;
        std::string local;
        if (!SplitName(attribute.Name, prefix, local))
            Fail(attribute.Offset, "имя " + attribute.Name + " не подходит для пространств имён");
        // An attribute without a prefix is in no namespace, whatever the default is.
        const std::string uri = prefix.empty() ? std::string() : resolve(prefix, attribute.Offset);
        // With a and b bound to the same URI, a:x and b:x give the same key and are refused. A
        // name cannot contain a line feed, so the last one in the key always separates URI from
        // local name, even if the URI has one from a character reference. A prefixed attribute
        // cannot collide with an unprefixed one, because no prefix has an empty URI.
        if (!expanded.insert(uri + '\n' + local).second)
            Fail(attribute.Offset, "атрибут " + attribute.Name + " повторяет другой в том же пространстве имён");
    }
    return empty;
}

// Compares the names as written, so the closing tag must use the same prefix even where another is
// bound to the same URI.
void TXMLReader::ReadEndTag(const TXMLElement& element)
{
    const std::size_t start = at_;
    at_ += 2; // "</"
    const std::string name = ReadName("имя закрывающего тега");
    if (name != element.Name)
        Fail(start, "закрывающий тег </" + name + "> не соответствует открывающему <" + element.Name + ">");
    SkipSpace();
    Expect(">", "в конце закрывающего тега");
}

// Checks every character first, then reads the prolog, the root with its content, and what follows
// it. Open elements wait on an explicit stack; a finished one moves into its parent's Children or,
// when none is open, becomes the root and ends the main loop.
TXMLElement TXMLReader::Run()
{
    // The whole text is checked before any parsing, because PeekChar passes on what it decodes
    // without testing for bad UTF-8, and skipped content such as comments is not examined
    // character by character later.
    for (std::size_t i = 0; i < text_.size();) {
        const std::size_t start = i;
        const long c = NextCodePoint(text_, i);
        if (c < 0) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text_[start]));
            Fail(start, std::string("байт ") + byte + " не входит в символ UTF-8");
        }
        if (!IsXmlChar(c))
            Fail(start, "символ " + CodePointText(c) + " недопустим в XML");
    }
    // The mark is itself a permitted XML character and so passed the loop above. It must be
    // skipped before the test for a declaration, but its 3 bytes still count in every offset.
    if (StartsWith(kByteOrderMark))
        at_ = kByteOrderMark.size();
    // The character after "<?xml" tells a declaration from an instruction such as
    // "<?xml-stylesheet", which ReadMisc reads.
    if (StartsWith("<?xml") && at_ + 5 < text_.size() && (IsSpace(text_[at_ + 5]) || text_[at_ + 5] == '?'))
        ReadDeclaration();
    ReadMisc(false);
    if (at_ >= text_.size())
        Fail(at_, "нет корневого элемента");
    if (text_[at_] != '<')
        Fail(at_, "текст перед корневым элементом");

    TScope scope;
    std::vector<TXMLElement> open;
    TXMLElement root;
    bool rootRead = false;
    // Ends an element: withdraws its namespace bindings and hands it to its parent. The element
    // must already be off the open stack, since open.back() is taken as the parent and an empty
    // stack means that this is the root.
    const auto close = [&](TXMLElement&& element) {
        for (const std::string& prefix : scope.Declared.back())
            scope.Bindings[prefix].pop_back();
        scope.Declared.pop_back();
        if (open.empty()) {
            root = std::move(element);
            rootRead = true;
        } else {
            open.back().Children.push_back(std::move(element));
        }
    };
    const auto startElement = [&] {
        TXMLElement element;
        if (ReadStartTag(element, scope)) {
            close(std::move(element));
            return;
        }
        // Keeps the open stack within kMaxDepth entries. This also bounds the nesting of Children,
        // whose destructors run recursively however iterative the parse is.
        if (open.size() >= kMaxDepth)
            Fail(element.Offset, "элементы вложены глубже " + std::to_string(kMaxDepth) + " уровней");
        open.push_back(std::move(element));
    };

    // For a root such as <a/> this already sets rootRead, and the loop below does not run.
    startElement();
    while (!rootRead) {
        if (at_ >= text_.size())
            Fail(at_, "документ обрывается внутри элемента <" + open.back().Name + ">");
        // The longer openings are tested before "<!" and the plain "<", which would match them
        // too. A DOCTYPE inside the root falls to the "<!" branch and is refused.
        if (text_[at_] == '<') {
            if (StartsWith("</")) {
                ReadEndTag(open.back());
                // Moved out before pop_back destroys its place on the stack; close then sees the
                // parent at the top.
                TXMLElement element = std::move(open.back());
                open.pop_back();
                close(std::move(element));
            } else if (StartsWith("<!--")) {
                ReadComment();
            } else if (StartsWith("<![CDATA[")) {
                ReadCData();
            } else if (StartsWith("<?")) {
                ReadProcessingInstruction();
            } else if (StartsWith("<!")) {
                Fail(at_, "неизвестная конструкция «<!»");
            } else {
                startElement();
            }
        } else if (text_[at_] == '&') {
            // Text is not kept, but the reference must still be well-formed and name a permitted
            // character or a predefined entity.
            std::string ignored;
            ReadReference(ignored);
        } else {
            ReadCharData();
        }
    }
    ReadMisc(true);
    // ReadMisc stopped before the end, so a second root element, stray text or a further closing
    // tag is left over.
    if (at_ < text_.size())
        Fail(at_, "после корневого элемента допустимы только пробелы, комментарии и инструкции обработки");
    return root;
}

} // namespace zpack
