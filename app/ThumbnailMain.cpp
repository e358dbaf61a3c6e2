// zpack-thumbnail: reads a scan and writes what it is, with its first page, for the window
// (ScanPreview.h). The window runs it for each scan attached, so that a file that crashes or
// stalls the readers of PDF and images costs a thumbnail, never the window.
//     zpack-thumbnail WIDTHxHEIGHT PATH
#include "app/ScanPreview.h"
#include "app/ScanRenderer.h"
#include "platform/Errors.h"
#include "platform/ProcessLimits.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>

using namespace zpack;

namespace {

// Room for the libraries, poppler's work on a page and one decoded image of the most
// kImageAllocationLimitMb allows; the window stops the program sooner by the clock.
constexpr std::uint64_t kAddressSpace = std::uint64_t(1536) << 20;
constexpr std::uint32_t kCpuSeconds = 30;

} // namespace

int main(int argc, char* argv[])
{
    try {
        // Before anything of the scan is read.
        LimitThisProcess({.AddressSpaceBytes = kAddressSpace, .CpuSeconds = kCpuSeconds, .NoFilesWritten = true,
                          .NoCoreDump = true, .EndWithParent = true});
    } catch (const Exception& error) {
        std::fprintf(stderr, "zpack-thumbnail: %s\n", error.what());
        return 1;
    }
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("^([1-9][0-9]{0,3})x([1-9][0-9]{0,3})$")).match(arguments.value(1));
    if (arguments.size() != 3 || !box.hasMatch()) {
        std::fputs("usage: zpack-thumbnail WIDTHxHEIGHT PATH\n", stderr);
        return 2;
    }
    const QSize size(box.captured(1).toInt(), box.captured(2).toInt());
    const QByteArray out = EncodeScanPreview(RenderScanPreview(arguments.at(2), size));
    if (std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout) !=
            static_cast<std::size_t>(out.size()) ||
        std::fflush(stdout) != 0)
        return 1;
    return 0;
}
