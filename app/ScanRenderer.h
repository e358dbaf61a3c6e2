// The thumbnail program's work: what a scan is, and its first page. Runs in zpack-thumbnail
// only, never in the window: a hostile file may crash or stall the libraries that read it.
#pragma once

#include "app/ScanPreview.h"

#include <QSize>
#include <QString>

namespace zpack {

// The most memory one decoded image may take (Qt's image readers refuse more).
inline constexpr int kImageAllocationLimitMb = 512;

// Reads the scan at path: a PDF (by "%PDF-" within its first 1024 bytes) through poppler, an
// image (TIFF, JPEG, PNG, BMP, GIF or WEBP by its signature) through Qt's image readers. The
// first page is fitted into box, keeping its proportions. A PDF must end with its "%%EOF"
// within its last 1024 bytes: one cut short is unreadable, whatever poppler could rebuild.
TScanPreview RenderScanPreview(const QString& path, QSize box);

} // namespace zpack
