// What the operator is about to send: the scan's thumbnail, and the request files that do
// not look like Excel 97-2003 workbooks (a warning in the row, and one question before the
// build). Nothing is refused for it.
#include "app/Form1.h"

#include "app/MessageBoxes.h"
#include "app/NativePath.h"
#include "app/ScanThumbnail.h"
#include "package/PackageAssembly.h"
#include "package/RequestKind.h"
#include "platform/FileSystem.h"
#include "zip/ZipReader.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QTableWidget>
#include <QUrl>

namespace zpack {

namespace {

constexpr int kRequestKindRole = Qt::UserRole + 1;

} // namespace

void TForm1::CreateThumbnail(QWidget& row)
{
    Image1 = new TScanThumbnail(&row);
    Image1->setObjectName(QStringLiteral("Image1"));
    // As wide as the list's caption, or less where the window is narrow; shown only while a
    // scan is attached.
    Image1->SetPreferredWidth(Scaled(156));
    Image1->setContentsMargins(Scaled(6), 0, Scaled(2), 0);
    connect(Edit1, &QLineEdit::textChanged, Image1, &TScanThumbnail::ShowScan);
    connect(Image1, &TScanThumbnail::OpenRequested, this, [this](const QString& path) { OnOpenScan(path); });
    // The desktop's viewer for the file's type, through the desktop's own service (or
    // xdg-open, started without a shell).
    OnOpenScan = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

void TForm1::MarkRequestKind(QTableWidgetItem& item)
{
    const QString path = item.text();
    const TRequestKind kind = RequestFileKind(ToNativePath(path));
    item.setData(kRequestKindRole, int(kind));
    const QString warning = QString::fromStdString(RequestKindWarning(kind));
    if (warning.isEmpty()) {
        item.setIcon(QIcon());
        item.setToolTip(path);
        item.setData(Qt::AccessibleDescriptionRole, path);
        return;
    }
    item.setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, ListView1));
    item.setToolTip(path + QLatin1Char('\n') + warning);
    // Read with the file's name as the focus comes to the row.
    item.setData(Qt::AccessibleDescriptionRole, warning);
}

bool TForm1::ConfirmRequestKinds()
{
    const QStringList requests = RequestPaths();
    std::vector<std::string> nativeRequests;
    for (const QString& path : requests)
        nativeRequests.push_back(ToNativePath(path));
    try {
        // The build's own messages about the selections come first, as they always did.
        ValidateSelections(ToNativePath(ScanPath()), nativeRequests);
    } catch (const EPackageError&) {
        return true;
    }
    // Read again: a file may have been replaced since it was added.
    QStringList lines;
    qsizetype warned = 0;
    for (int row = 0; row < ListView1->rowCount(); ++row) {
        QTableWidgetItem& item = *ListView1->item(row, 1);
        MarkRequestKind(item);
        const auto kind = TRequestKind(item.data(kRequestKindRole).toInt());
        const std::string text = RequestKindText(kind);
        if (text.empty())
            continue;
        if (++warned <= kMaxRefusalsShown)
            lines << QString::fromStdString(QuoteEntryName(ExtractFileName(nativeRequests[size_t(row)])) + ": это " +
                                            text);
    }
    if (warned == 0)
        return true;
    if (warned > kMaxRefusalsShown)
        lines << QStringLiteral("… (всего: %1)").arg(warned);
    const auto box = MakeQuestionBox(this, QString::fromUtf8(kRequestKindQuestion).arg(lines.join(QLatin1Char('\n'))),
                                     QMessageBox::No);
    OnExecuteMessageBox(*box);
    return box->clickedButton() == box->button(QMessageBox::Yes);
}

} // namespace zpack
