// What the thumbnail program (zpack-thumbnail) found in a scan, and how it tells the window:
// a few lines of text and the first page as PNG, on its standard output.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace zpack {

enum class TScanState : std::uint8_t {
    ssPage,       // read: the first page is shown
    ssEncrypted,  // a PDF that opens only with its password
    ssUnreadable, // neither a PDF nor an image that could be read
};

struct TScanPreview {
    TScanState State = TScanState::ssUnreadable;
    QString Kind;    // "PDF", "TIFF", "JPEG", "PNG", "BMP", "GIF", "WEBP"; empty when unreadable
    int Pages = 0;   // when State is ssPage: 1 for a single image
    QImage Page;     // when State is ssPage: the first page, fitted into the box asked for
};

// The largest output the window reads from the program; more is taken as a failure.
inline constexpr qsizetype kMaxPreviewBytes = 16 * 1024 * 1024;

// "zpack-thumbnail 1", then "state page|encrypted|unreadable", "kind K", "pages N" and
// "image N" lines, then the N bytes of the page as PNG.
QByteArray EncodeScanPreview(const TScanPreview& preview);

// The preview in bytes written by EncodeScanPreview; std::nullopt for anything else (a
// program that died half-way, a truncated or mangled output, a page that is no PNG).
std::optional<TScanPreview> DecodeScanPreview(const QByteArray& bytes);

} // namespace zpack
