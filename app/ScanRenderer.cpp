#include "app/ScanRenderer.h"

#include <QFile>
#include <QImageReader>

#include <poppler-qt6.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace zpack {

namespace {

// PDF readers look for the header and the end mark this far into the file.
constexpr qint64 kPdfMarkWindow = 1024;

// The image formats a scanner writes, by their first bytes; "" for none.
QByteArray ImageFormat(const QByteArray& head)
{
    if (head.startsWith("II*\0") || head.startsWith(QByteArray("MM\0*", 4)) || head.startsWith("II+\0") ||
        head.startsWith(QByteArray("MM\0+", 4)))
        return "tiff";
    if (head.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return "png";
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return "gif";
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return "webp";
    if (head.startsWith("BM"))
        return "bmp";
    return {};
}

TScanPreview Unreadable()
{
    return {};
}

// The preview with its rendered page brought within the box; unreadable without a page.
TScanPreview Fitted(TScanPreview preview, QSize box)
{
    if (preview.Page.isNull())
        return Unreadable();
    if (preview.Page.width() > box.width() || preview.Page.height() > box.height())
        preview.Page = preview.Page.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    preview.State = TScanState::ssPage;
    return preview;
}

TScanPreview RenderPdf(const QString& path, QFile& file, QSize box)
{
    const qint64 size = file.size();
    if (!file.seek(std::max<qint64>(0, size - kPdfMarkWindow)) || !file.read(kPdfMarkWindow).contains("%%EOF"))
        return Unreadable();
    file.close();

    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document)
        return Unreadable();
    TScanPreview preview;
    preview.Kind = QStringLiteral("PDF");
    if (document->isLocked()) {
        preview.State = TScanState::ssEncrypted;
        return preview;
    }
    preview.Pages = document->numPages();
    const std::unique_ptr<Poppler::Page> page = preview.Pages > 0 ? document->page(0) : nullptr;
    if (!page)
        return Unreadable();
    const QSizeF points = page->pageSizeF();
    if (!(points.width() > 0 && points.height() > 0))
        return Unreadable();
    // Dots per inch that fit the page into the box (a point is 1/72 inch), within reason for
    // a page of any declared size.
    const double dpi =
        std::clamp(72.0 * std::min(box.width() / points.width(), box.height() / points.height()), 1.0, 600.0);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    preview.Page = page->renderToImage(dpi, dpi);
    return Fitted(std::move(preview), box);
}

TScanPreview RenderImage(const QString& path, const QByteArray& format, QSize box)
{
    QImageReader::setAllocationLimit(kImageAllocationLimitMb);
    QImageReader reader(path, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return Unreadable();
    TScanPreview preview;
    preview.Kind = QString::fromLatin1(format).toUpper();
    // A multi-page TIFF counts its pages; a format that says nothing holds one.
    preview.Pages = std::max(1, reader.imageCount());
    const QSize size = reader.size();
    // JPEG decodes straight to the smaller size; the others are scaled once read.
    if (size.isValid() && (size.width() > box.width() || size.height() > box.height()))
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    preview.Page = reader.read();
    return Fitted(std::move(preview), box);
}

} // namespace

TScanPreview RenderScanPreview(const QString& path, QSize box)
{
    QFile file(path);
    if (!box.isValid() || !file.open(QIODevice::ReadOnly))
        return Unreadable();
    const QByteArray head = file.read(kPdfMarkWindow);
    if (head.contains("%PDF-"))
        return RenderPdf(path, file, box);
    const QByteArray format = ImageFormat(head);
    file.close();
    if (format.isEmpty())
        return Unreadable();
    return RenderImage(path, format, box);
}

} // namespace zpack
