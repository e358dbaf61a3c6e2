// A request file's kind from its first bytes, with the compound file's directory or the ZIP
// archive's central directory where those bytes open one.
#include "package/RequestKind.h"

#include "platform/CompoundFile.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/MemoryStream.h"
#include "zip/ZipReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <functional>
#include <optional>

namespace zpack {

namespace {

// Enough for a BOM, an XML declaration, comments and a document type before the first element.
constexpr std::size_t kHeadSize = 8192;

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return Lower(a) == Lower(b); });
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view SkipSpace(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

// The text of a head in UTF-16 (by its BOM, or by "<" as its first character) with each
// character as one byte: ASCII as it is, anything else as 0x80, which no test below looks at.
std::optional<std::string> NarrowUtf16(std::string_view head)
{
    bool bigEndian = false;
    if (head.starts_with("\xFF\xFE") || head.starts_with(std::string_view("<\0", 2)))
        bigEndian = false;
    else if (head.starts_with("\xFE\xFF") || head.starts_with(std::string_view("\0<", 2)))
        bigEndian = true;
    else
        return std::nullopt;
    std::string narrow;
    for (std::size_t i = 0; i + 1 < head.size(); i += 2) {
        const auto high = static_cast<unsigned char>(head[bigEndian ? i : i + 1]);
        const auto low = static_cast<unsigned char>(head[bigEndian ? i + 1 : i]);
        if (i == 0 && ((high == 0xFE && low == 0xFF) || (high == 0xFF && low == 0xFE)))
            continue; // the BOM
        narrow += high == 0 && low < 0x80 ? static_cast<char>(low) : '\x80';
    }
    return narrow;
}

// Text has no control characters but the white space ones (and the old end-of-file mark).
bool LooksLikeText(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && !IsSpace(c) && byte != 0x1A;
    });
}

// The name of the element or declaration at the start of text ("<name ..."), lower case.
std::string TagName(std::string_view text)
{
    std::string name;
    for (std::size_t i = 1; i < text.size() && name.size() < 16; ++i) {
        const char c = text[i];
        if (IsSpace(c) || c == '>' || c == '/')
            break;
        name += Lower(c);
    }
    return name;
}

// Markup: HTML when its first element (or its document type) is HTML's, XML otherwise.
TRequestKind MarkupKind(std::string_view text)
{
    static constexpr std::array<std::string_view, 12> kHtmlElements = {
        "html", "head", "body", "table", "meta", "title", "style", "script", "div", "p", "tr", "link"};
    bool xmlDeclaration = false;
    for (;;) {
        text = SkipSpace(text);
        if (!text.starts_with('<'))
            return xmlDeclaration ? TRequestKind::rkXml : TRequestKind::rkText;
        std::string_view end;
        if (text.starts_with("<?")) {
            xmlDeclaration = xmlDeclaration || StartsWithNoCase(text, "<?xml");
            end = "?>";
        } else if (text.starts_with("<!--")) {
            end = "-->";
        } else if (StartsWithNoCase(text, "<!doctype")) {
            const std::string_view rest = SkipSpace(text.substr(9));
            return StartsWithNoCase(rest, "html") ? TRequestKind::rkHtml : TRequestKind::rkXml;
        } else {
            const std::string name = TagName(text);
            if (std::find(kHtmlElements.begin(), kHtmlElements.end(), name) != kHtmlElements.end())
                return TRequestKind::rkHtml;
            const bool element = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) ||
                                                   name[0] == '_' || static_cast<unsigned char>(name[0]) >= 0x80);
            return element || xmlDeclaration ? TRequestKind::rkXml : TRequestKind::rkText;
        }
        const std::size_t at = text.find(end);
        if (at == std::string_view::npos)
            return xmlDeclaration ? TRequestKind::rkXml : TRequestKind::rkText;
        text.remove_prefix(at + end.size());
    }
}

TRequestKind TextKind(std::string_view head)
{
    std::optional<std::string> narrow = NarrowUtf16(head);
    std::string_view text = narrow ? std::string_view(*narrow) : head;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (!LooksLikeText(text))
        return TRequestKind::rkUnknown;
    const std::string_view start = SkipSpace(text);
    // A web archive (Excel's "single file web page"): a MIME message around HTML.
    if (StartsWithNoCase(start, "MIME-Version:"))
        return TRequestKind::rkHtml;
    if (start.starts_with('<'))
        return MarkupKind(start);
    return TRequestKind::rkText;
}

bool HoldsWorkbookStream(const std::optional<std::vector<TCompoundFileEntry>>& root)
{
    return root && std::any_of(root->begin(), root->end(), [](const TCompoundFileEntry& entry) {
               return entry.IsStream && (EqualNoCase(entry.Name, "Workbook") || EqualNoCase(entry.Name, "Book"));
           });
}

// A ZIP archive whose directory holds the parts of an Office Open XML workbook.
bool HoldsXlsxParts(TStream& stream)
{
    try {
        const TZipReader reader(stream);
        return std::any_of(reader.Entries().begin(), reader.Entries().end(),
                           [](const TZipReaderEntry& entry) { return StartsWithNoCase(entry.Name, "xl/"); });
    } catch (const Exception&) {
        return false; // not an archive that holds together: no workbook either
    }
}

// The decision, from the head and, only when the head calls for them, the directories.
TRequestKind Classify(std::string_view head, bool empty,
                      const std::function<std::optional<std::vector<TCompoundFileEntry>>()>& compoundRoot,
                      const std::function<TStream&()>& stream)
{
    if (empty)
        return TRequestKind::rkEmpty;
    const std::string_view signature(reinterpret_cast<const char*>(kCompoundFileSignature),
                                     sizeof kCompoundFileSignature);
    if (head.starts_with(signature))
        return HoldsWorkbookStream(compoundRoot()) ? TRequestKind::rkWorkbook : TRequestKind::rkUnknown;
    if (head.starts_with("PK\x03\x04"))
        return HoldsXlsxParts(stream()) ? TRequestKind::rkXlsx : TRequestKind::rkUnknown;
    return TextKind(head);
}

} // namespace

TRequestKind RequestFileKind(const std::string& path)
{
    try {
        TFileStream file(path, TFileStream::TMode::fmOpenRead);
        std::string head(kHeadSize, '\0');
        head.resize(static_cast<std::size_t>(file.Read(head.data(), static_cast<std::int32_t>(head.size()))));
        const bool empty = head.empty() && file.Size() == 0;
        if (head.empty() && !empty)
            return TRequestKind::rkUnread;
        return Classify(
            head, empty, [&path] { return ReadCompoundFileRoot(path); },
            [&file]() -> TStream& { return file; });
    } catch (const Exception&) {
        return TRequestKind::rkUnread;
    }
}

TRequestKind RequestDataKind(std::string_view data)
{
    std::optional<TMemoryStream> stream;
    return Classify(
        data.substr(0, kHeadSize), data.empty(),
        [data] {
            return ReadCompoundFileRoot(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
        },
        [&stream, data]() -> TStream& {
            stream.emplace();
            for (std::size_t done = 0; done < data.size();) {
                const std::size_t piece = std::min<std::size_t>(data.size() - done, TStream::kCopyChunk);
                stream->WriteBuffer(data.data() + done, static_cast<std::int32_t>(piece));
                done += piece;
            }
            return *stream;
        });
}

std::string RequestKindText(TRequestKind kind)
{
    switch (kind) {
    case TRequestKind::rkXlsx: return "XLSX";
    case TRequestKind::rkHtml: return "HTML";
    case TRequestKind::rkXml: return "XML";
    case TRequestKind::rkText: return "текст";
    case TRequestKind::rkUnknown: return "неизвестный формат";
    case TRequestKind::rkEmpty: return "пустой файл";
    case TRequestKind::rkWorkbook:
    case TRequestKind::rkUnread: break;
    }
    return {};
}

std::string RequestKindWarning(TRequestKind kind)
{
    const std::string text = RequestKindText(kind);
    return text.empty() ? text : std::string(kRequestKindWarning) + ": это " + text;
}

std::string RequestKindWarningLine(const std::string& path, TRequestKind kind)
{
    const std::string warning = RequestKindWarning(kind);
    if (warning.empty())
        return warning;
    return QuoteEntryName(ExtractFileName(path)) + ": " + warning;
}

} // namespace zpack
