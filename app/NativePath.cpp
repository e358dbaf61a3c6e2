/*
 * Converts names between bytes and QString one character at a time; both directions share
 * kEscapeBase as the offset for bytes that are not valid UTF-8.
 */
#include "app/NativePath.h"

#include "platform/CodePage.h"

namespace zpack {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;
constexpr char32_t kReplacement = 0xFFFD;

} // namespace

QString FromNativePath(const std::string& bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size();) {
        // The loop has no step of its own: NextCodePoint moves i on, so the byte to keep is looked
        // up at the saved start.
        const std::size_t start = i;
        const long code = NextCodePoint(bytes, i);
        if (code < 0) {
            // Only a byte of 0x80 or more starts a malformed sequence.
            text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[start])));
        } else if (code < 0x10000) {
            text += QChar(static_cast<char16_t>(code));
        } else {
            text += QChar(QChar::highSurrogate(static_cast<char32_t>(code)));
            text += QChar(QChar::lowSurrogate(static_cast<char32_t>(code)));
        }
    }
    return text;
}

std::string ToNativePath(const QString& text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // Pairs are tested first: U+DC80 after a high surrogate is half of one character, and the
        // next test would turn it into a byte.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()));
            ++i;
        } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            // A byte 0xE9 came in as U+DCE9 and leaves as 0xE9.
            bytes += static_cast<char>(unit - kEscapeBase);
        } else if (QChar::isSurrogate(unit)) {
            AppendUtf8(bytes, kReplacement);
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

} // namespace zpack
