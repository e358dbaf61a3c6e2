// The manifest through expat: one pass with namespaces for the verdict and the elements, then
// one without, stopped at the root's start tag, for the root's attributes as written (with
// namespaces, expat hands the declarations over apart from the other attributes).
#include "manifest/ManifestReader.h"

#include "platform/CodePage.h"

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>

namespace zpack {

namespace {

// Between the parts of a name expat hands over ("uri", "local", "prefix"): U+0001 is no XML
// 1.0 character, not even as a reference, so neither a namespace name nor a local name holds it.
constexpr XML_Char kSeparator = '\x01';

// The memory expat may take for one parse. Its allocation functions have no context of their
// own, so the parse running on this thread lends its budget through tBudget.
struct TMemoryBudget {
    std::size_t Used = 0;
    bool Exceeded = false; // a request was refused because of the limit, not for want of memory
};

thread_local TMemoryBudget* tBudget = nullptr;

// Each block carries its size in front, in a header that keeps the block's alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::size_t& BlockSize(void* block)
{
    return *static_cast<std::size_t*>(block);
}

bool Allow(std::size_t more)
{
    if (more > TManifestReader::kMaxParserMemory - tBudget->Used) {
        tBudget->Exceeded = true;
        return false;
    }
    return true;
}

void* BudgetMalloc(std::size_t size)
{
    if (!Allow(size))
        return nullptr;
    void* block = std::malloc(size + kHeader);
    if (block == nullptr)
        return nullptr;
    BlockSize(block) = size;
    tBudget->Used += size;
    return static_cast<char*>(block) + kHeader;
}

void BudgetFree(void* pointer)
{
    if (pointer == nullptr)
        return;
    void* block = static_cast<char*>(pointer) - kHeader;
    tBudget->Used -= BlockSize(block);
    std::free(block);
}

void* BudgetRealloc(void* pointer, std::size_t size)
{
    if (pointer == nullptr)
        return BudgetMalloc(size);
    void* block = static_cast<char*>(pointer) - kHeader;
    const std::size_t old = BlockSize(block);
    if (size > old && !Allow(size - old))
        return nullptr;
    void* moved = std::realloc(block, size + kHeader);
    if (moved == nullptr)
        return nullptr;
    BlockSize(moved) = size;
    tBudget->Used = tBudget->Used - old + size;
    return static_cast<char*>(moved) + kHeader;
}

const XML_Memory_Handling_Suite kBudgetSuite = {BudgetMalloc, BudgetRealloc, BudgetFree};

struct TParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using TParser = std::unique_ptr<XML_ParserStruct, TParserFree>;

// A parser on this thread's budget; the budget outlives it.
class TBudgetParser {
public:
    explicit TBudgetParser(bool namespaces) : outer_(tBudget)
    {
        tBudget = &budget_;
        // The text is UTF-8 whatever it declares: the declaration is checked on its own.
        parser_.reset(namespaces ? XML_ParserCreate_MM("UTF-8", &kBudgetSuite, &kSeparator)
                                 : XML_ParserCreate_MM("UTF-8", &kBudgetSuite, nullptr));
        if (!parser_) {
            tBudget = outer_;
            throw std::bad_alloc();
        }
    }
    ~TBudgetParser()
    {
        parser_.reset();
        tBudget = outer_;
    }
    TBudgetParser(const TBudgetParser&) = delete;
    TBudgetParser& operator=(const TBudgetParser&) = delete;

    XML_Parser Get() const { return parser_.get(); }
    bool BudgetExceeded() const { return budget_.Exceeded; }

private:
    TMemoryBudget* outer_;
    TMemoryBudget budget_;
    TParser parser_;
};

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// What is wrong at offset when expat finds no token there: the byte or character, if that
// is the fault.
std::string InvalidTokenText(std::string_view text, std::size_t offset)
{
    if (offset < text.size()) {
        const std::string piece(text.substr(offset, 4));
        std::size_t next = 0;
        const long c = NextCodePoint(piece, next);
        if (c < 0)
            return "байт 0x" + HexByte(static_cast<unsigned char>(piece[0])) + " не входит в символ UTF-8";
        const bool xmlChar = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
        if (!xmlChar) {
            char shown[32];
            std::snprintf(shown, sizeof shown, "символ U+%04lX", c);
            return std::string(shown) + " недопустим в XML";
        }
    }
    return "нарушен синтаксис XML: здесь не может стоять этот знак, или имя не подходит для пространств имён";
}

std::string ErrorText(XML_Error code, std::string_view text, std::size_t offset, const std::string& open)
{
    switch (code) {
    case XML_ERROR_SYNTAX: return "нарушен синтаксис XML";
    case XML_ERROR_NO_ELEMENTS: return "нет корневого элемента";
    case XML_ERROR_INVALID_TOKEN: return InvalidTokenText(text, offset);
    case XML_ERROR_UNCLOSED_TOKEN: return "документ обрывается посреди разметки";
    case XML_ERROR_PARTIAL_CHAR: return "документ обрывается посреди символа UTF-8";
    case XML_ERROR_TAG_MISMATCH: return "закрывающий тег не соответствует открывающему <" + open + ">";
    case XML_ERROR_DUPLICATE_ATTRIBUTE: return "атрибут повторяется";
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
        return "после корневого элемента допустимы только пробелы, комментарии и инструкции обработки";
    case XML_ERROR_UNDEFINED_ENTITY: return "ссылка на сущность, которая не определена";
    case XML_ERROR_BAD_CHAR_REF: return "ссылка на символ, недопустимый в XML";
    case XML_ERROR_MISPLACED_XML_PI: return "объявление XML может стоять только в самом начале документа";
    case XML_ERROR_UNKNOWN_ENCODING:
    case XML_ERROR_INCORRECT_ENCODING: return "документ не в кодировке UTF-8";
    case XML_ERROR_UNCLOSED_CDATA_SECTION: return "секция CDATA не закрыта";
    case XML_ERROR_UNBOUND_PREFIX: return "префикс не объявлен";
    case XML_ERROR_UNDECLARING_PREFIX: return "префикс нельзя связать с пустым адресом";
    case XML_ERROR_XML_DECL: return "объявление XML записано неверно";
    case XML_ERROR_RESERVED_PREFIX_XML:
    case XML_ERROR_RESERVED_PREFIX_XMLNS:
    case XML_ERROR_RESERVED_NAMESPACE_URI:
        return "префиксы xml и xmlns и их адреса нельзя объявлять иначе, чем их задаёт XML";
    default: return std::string("документ не прочитан (") + XML_ErrorString(code) + ")";
    }
}

// "uri<sep>local<sep>prefix", "uri<sep>local" or "local", as expat gives a name.
void SplitName(const XML_Char* expatName, std::string& name, std::string& local, std::string& uri)
{
    std::string_view rest(expatName);
    const std::size_t first = rest.find(kSeparator);
    if (first == std::string_view::npos) {
        name = local = rest;
        uri.clear();
        return;
    }
    uri = rest.substr(0, first);
    rest.remove_prefix(first + 1);
    const std::size_t second = rest.find(kSeparator);
    local = rest.substr(0, second);
    name = second == std::string_view::npos ? local : std::string(rest.substr(second + 1)) + ":" + local;
}

// What a File element of the manifest carries. Its other attributes are not kept, so that no
// document within the limits takes more than a few bytes of memory for a byte of its text.
bool IsFileAttribute(const std::string& name)
{
    return name == "FileName" || name == "FileSize" || name == "SHA256Hash";
}

class TNamespacePass {
public:
    explicit TNamespacePass(std::string_view text) : text_(text) {}

    TManifestDocument Run();

private:
    static void XMLCALL OnXmlDecl(void* self, const XML_Char* version, const XML_Char* encoding, int standalone);
    static void XMLCALL OnDoctype(
        void* self, const XML_Char* name, const XML_Char* systemId, const XML_Char* publicId, int internalSubset);
    static void XMLCALL OnComment(void* self, const XML_Char* data);
    static void XMLCALL OnInstruction(void* self, const XML_Char* target, const XML_Char* data);
    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes);
    static void XMLCALL OnEnd(void* self, const XML_Char* name);

    // Runs a handler's body; what it raises ends the parse and is raised again after it.
    template <typename Body> void Guarded(Body body);
    std::size_t Offset() const;
    // Before the root, the end of the markup last read: a document type declaration, which
    // expat reports only once its name is read, starts at the next "<".
    void MarkupRead();
    // Ends the parse with a refusal of one of this reader's own rules (EManifestRefused), or
    // of a rule of XML that expat leaves unchecked.
    void Refuse(std::size_t offset, std::string text, bool ownRule = true);
    void Start(const XML_Char* name, const XML_Char** attributes);

    std::string_view text_;
    XML_Parser parser_ = nullptr;
    bool stopped_ = false;
    std::exception_ptr raised_;
    std::optional<std::string> refusal_;
    bool ownRule_ = true;
    std::vector<std::string> open_; // names as written, the root first
    std::size_t elements_ = 0;
    std::size_t prologRead_ = 0;
    TManifestDocument document_;
};

template <typename Body> void TNamespacePass::Guarded(Body body)
{
    // Expat may call a handler or two after a stop; they change nothing any more.
    if (stopped_)
        return;
    try {
        body();
    } catch (...) {
        raised_ = std::current_exception();
        stopped_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }
}

std::size_t TNamespacePass::Offset() const
{
    const XML_Index index = XML_GetCurrentByteIndex(parser_);
    return index < 0 ? 0 : static_cast<std::size_t>(index);
}

void TNamespacePass::MarkupRead()
{
    if (elements_ == 0)
        prologRead_ = Offset() + static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
}

void TNamespacePass::Refuse(std::size_t offset, std::string text, bool ownRule)
{
    refusal_ = "смещение " + std::to_string(offset) + ": " + text;
    ownRule_ = ownRule;
    stopped_ = true;
    XML_StopParser(parser_, XML_FALSE);
}

void XMLCALL TNamespacePass::OnXmlDecl(void* self, const XML_Char* version, const XML_Char* encoding, int)
{
    auto& pass = *static_cast<TNamespacePass*>(self);
    pass.Guarded([&] {
        pass.MarkupRead();
        // Expat takes any version number; XML 1.0 allows "1." and digits.
        const std::string_view number = version != nullptr ? version : "";
        if (number.size() < 3 || !number.starts_with("1.")
            || number.find_first_not_of("0123456789", 2) != std::string_view::npos)
            return pass.Refuse(pass.Offset(), "версия XML «" + std::string(number) + "» не 1.x", false);
        // Readers differ on the others: refused, read as 1.0, or read as XML 1.1.
        if (number != "1.0")
            return pass.Refuse(pass.Offset(), "версия XML «" + std::string(number) + "»: читается только 1.0");
        // Another reader would read the text in the encoding declared; and only "UTF-8" (in
        // any case) is UTF-8 to every reader: an alias such as "utf8" is a one-byte encoding
        // to Python's XML reader, which then refuses the first letter past ASCII.
        if (encoding != nullptr && Lower(encoding) != "utf-8")
            pass.Refuse(pass.Offset(), std::string("объявлена кодировка «") + encoding +
                                           "», а документ должен быть в UTF-8 и объявлять её именем «UTF-8»");
    });
}

void XMLCALL TNamespacePass::OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    auto& pass = *static_cast<TNamespacePass*>(self);
    pass.Guarded([&] {
        pass.Refuse(pass.text_.find('<', pass.prologRead_),
            "объявление DOCTYPE не допускается: оно может менять содержание документа");
    });
}

void XMLCALL TNamespacePass::OnComment(void* self, const XML_Char*)
{
    auto& pass = *static_cast<TNamespacePass*>(self);
    pass.Guarded([&] { pass.MarkupRead(); });
}

void XMLCALL TNamespacePass::OnInstruction(void* self, const XML_Char*, const XML_Char*)
{
    auto& pass = *static_cast<TNamespacePass*>(self);
    pass.Guarded([&] { pass.MarkupRead(); });
}

void XMLCALL TNamespacePass::OnStart(void* self, const XML_Char* name, const XML_Char** attributes)
{
    auto& pass = *static_cast<TNamespacePass*>(self);
    pass.Guarded([&] { pass.Start(name, attributes); });
}

void XMLCALL TNamespacePass::OnEnd(void* self, const XML_Char*)
{
    auto& pass = *static_cast<TNamespacePass*>(self);
    pass.Guarded([&] { pass.open_.pop_back(); });
}

void TNamespacePass::Start(const XML_Char* name, const XML_Char** attributes)
{
    const std::size_t offset = Offset();
    if (open_.size() >= TManifestReader::kMaxDepth)
        return Refuse(offset, "элементы вложены глубже " + std::to_string(TManifestReader::kMaxDepth) + " уровней");
    if (++elements_ > TManifestReader::kMaxElements)
        return Refuse(offset, "в документе больше " + std::to_string(TManifestReader::kMaxElements) + " элементов");
    std::size_t count = 0;
    while (attributes[2 * count] != nullptr)
        ++count;

    TXMLElement element;
    SplitName(name, element.Name, element.LocalName, element.NamespaceUri);
    if (count > TManifestReader::kMaxAttributes)
        return Refuse(offset, "у элемента <" + element.Name + "> больше " +
                                  std::to_string(TManifestReader::kMaxAttributes) + " атрибутов");
    const bool root = open_.empty();
    const bool keep = root || element.LocalName == "File";
    if (keep) {
        for (std::size_t i = 0; i < count; ++i) {
            TXMLAttribute attribute;
            std::string local;
            std::string uri;
            SplitName(attributes[2 * i], attribute.Name, local, uri);
            if (!root && !IsFileAttribute(attribute.Name))
                continue;
            attribute.Value = attributes[2 * i + 1];
            element.Attributes.push_back(std::move(attribute));
        }
        element.Depth = open_.size();
        element.Offset = offset;
        if (!open_.empty())
            element.ParentName = open_.back();
    }
    open_.push_back(element.Name);
    if (open_.size() == 1)
        document_.Root = std::move(element);
    else if (keep)
        document_.Files.push_back(std::move(element));
}

TManifestDocument TNamespacePass::Run()
{
    TBudgetParser parser(true);
    parser_ = parser.Get();
    XML_SetUserData(parser_, this);
    XML_SetReturnNSTriplet(parser_, XML_TRUE);
    XML_SetXmlDeclHandler(parser_, OnXmlDecl);
    XML_SetStartDoctypeDeclHandler(parser_, OnDoctype);
    XML_SetCommentHandler(parser_, OnComment);
    XML_SetProcessingInstructionHandler(parser_, OnInstruction);
    XML_SetElementHandler(parser_, OnStart, OnEnd);
    // No external entity is ever loaded: there is no handler for one, and parameter entities
    // stay off (the default); the refused declaration is the only place that could name one.
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);

    if (text_.size() > static_cast<std::size_t>(INT32_MAX))
        throw EManifestRefused("смещение 0: документ слишком велик");
    const XML_Status status = XML_Parse(parser_, text_.data(), static_cast<int>(text_.size()), XML_TRUE);
    if (raised_)
        std::rethrow_exception(raised_);
    if (refusal_ && ownRule_)
        throw EManifestRefused(*refusal_);
    if (refusal_)
        throw EManifestReader(*refusal_);
    if (status != XML_STATUS_OK) {
        const XML_Error code = XML_GetErrorCode(parser_);
        if (code == XML_ERROR_NO_MEMORY && !parser.BudgetExceeded())
            throw std::bad_alloc();
        const std::string at = "смещение " + std::to_string(Offset()) + ": ";
        if (code == XML_ERROR_NO_MEMORY)
            throw EManifestRefused(at + "для разбора нужно больше " +
                                   std::to_string(TManifestReader::kMaxParserMemory / (1024 * 1024)) +
                                   " МиБ памяти: в документе слишком много имён или атрибутов");
        throw EManifestReader(at + ErrorText(code, text_, Offset(), open_.empty() ? std::string() : open_.back()));
    }
    return std::move(document_);
}

// The root's attribute names as written, in document order, declarations included.
std::vector<std::string> RootAttributeNames(std::string_view text)
{
    struct TState {
        XML_Parser Parser;
        std::vector<std::string> Names;
        std::exception_ptr Raised;
    };
    TBudgetParser parser(false);
    TState state{parser.Get(), {}, {}};
    XML_SetUserData(state.Parser, &state);
    XML_SetStartElementHandler(state.Parser, [](void* data, const XML_Char*, const XML_Char** attributes) {
        auto& s = *static_cast<TState*>(data);
        try {
            for (std::size_t i = 0; attributes[i] != nullptr; i += 2)
                s.Names.emplace_back(attributes[i]);
        } catch (...) {
            s.Raised = std::current_exception();
        }
        XML_StopParser(s.Parser, XML_FALSE);
    });
    // The namespace pass read the whole text: this one stops at the root's start tag.
    XML_Parse(state.Parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    if (state.Raised)
        std::rethrow_exception(state.Raised);
    if (XML_GetErrorCode(state.Parser) == XML_ERROR_NO_MEMORY)
        throw std::bad_alloc();
    return std::move(state.Names);
}

} // namespace

const std::string* TXMLElement::Attribute(std::string_view name) const
{
    for (const TXMLAttribute& attribute : Attributes) {
        if (attribute.Name == name)
            return &attribute.Value;
    }
    return nullptr;
}

TManifestDocument TManifestReader::Read(std::string_view text)
{
    TManifestDocument document = TNamespacePass(text).Run();
    document.RootAttributeNames = RootAttributeNames(text);
    return document;
}

} // namespace zpack
