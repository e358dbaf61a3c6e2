/*
 * Writes a scan preview as five text lines followed by PNG bytes, and reads it back. The decoder
 * checks the cheap things first: total size, header lines, numbers, then the length and dimensions
 * of the image, and decodes pixels last. A failed check gives std::nullopt, never a partly filled
 * preview. The line order and the state words appear in both directions and must change together.
 */
#include "app/ScanPreview.h"

#include <QBuffer>
#include <QImageReader>
#include <QList>

#include <algorithm>

namespace zpack {

namespace {

// The decoder compares the first line with this as a whole, number included.
constexpr char kMagic[] = "zpack-thumbnail 1";
// Far more than any page the window asks for; a bigger one is no page of ours.
constexpr int kMaxPageSide = 4096;

const char* StateName(TScanState state)
{
    switch (state) {
    case TScanState::ssPage: return "page";
    case TScanState::ssEncrypted: return "encrypted";
    case TScanState::ssUnreadable: break;
    }
    return "unreadable";
}

// The value of the line "name value", or std::nullopt when the line is another.
std::optional<QByteArray> Field(const QByteArray& line, const QByteArray& name)
{
    // The space is part of the match, so "kinds X" is not the field "kind". "kind " gives an empty
    // value, which is not the same as no value.
    if (!line.startsWith(name + ' '))
        return std::nullopt;
    return line.mid(name.size() + 1);
}

} // namespace

QByteArray EncodeScanPreview(const TScanPreview& preview)
{
    QByteArray png;
    // Other states leave png empty, and the last line then reads "image 0".
    if (preview.State == TScanState::ssPage) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        preview.Page.save(&buffer, "PNG");
    }
    QByteArray out(kMagic);
    out += "\nstate ";
    out += StateName(preview.State);
    out += "\nkind " + preview.Kind.toLatin1();
    out += "\npages " + QByteArray::number(preview.Pages);
    out += "\nimage " + QByteArray::number(png.size()) + '\n';
    return out + png;
}

std::optional<TScanPreview> DecodeScanPreview(const QByteArray& bytes)
{
    if (bytes.size() > kMaxPreviewBytes)
        return std::nullopt;
    // Five lines, then the image.
    QList<QByteArray> lines;
    qsizetype at = 0;
    // Stops after five line ends because the PNG bytes may hold '\n' themselves; at is then the
    // first image byte.
    while (lines.size() < 5) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            return std::nullopt;
        lines << bytes.mid(at, end - at);
        at = end + 1;
    }
    const auto state = Field(lines[1], "state");
    const auto kind = Field(lines[2], "kind");
    const auto pages = Field(lines[3], "pages");
    const auto image = Field(lines[4], "image");
    if (lines[0] != kMagic || !state || !kind || !pages || !image)
        return std::nullopt;

    TScanPreview preview;
    if (*state == "page")
        preview.State = TScanState::ssPage;
    else if (*state == "encrypted")
        preview.State = TScanState::ssEncrypted;
    else if (*state != "unreadable")
        return std::nullopt;
    // An empty kind passes, as an unreadable scan needs.
    if (kind->size() > 8 || !std::all_of(kind->begin(), kind->end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return std::nullopt;
    preview.Kind = QString::fromLatin1(*kind);
    bool numbers = false;
    preview.Pages = pages->toInt(&numbers);
    // Parsed only if the page count was a number; otherwise numbers stays false and the test below
    // refuses the input.
    const qsizetype imageSize = numbers ? image->toLongLong(&numbers) : -1;
    // The length must match exactly: "image 500" with 499 or 501 bytes left is refused.
    if (!numbers || preview.Pages < 0 || imageSize != bytes.size() - at)
        return std::nullopt;
    if (preview.State != TScanState::ssPage)
        return imageSize == 0 ? std::optional(preview) : std::nullopt;

    // The page is read as PNG only, within the size a thumbnail has.
    QByteArray png = bytes.mid(at);
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    // The size comes from the PNG header, so an oversized page is turned away before memory is
    // taken for its pixels.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPageSide || size.height() > kMaxPageSide || preview.Pages < 1)
        return std::nullopt;
    preview.Page = reader.read();
    if (preview.Page.isNull())
        return std::nullopt;
    return preview;
}

} // namespace zpack
