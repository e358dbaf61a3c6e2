// The result of a package check as the operator sees it: the verdict on top, the table of
// the entries (those with a finding marked), the findings in full below.
#pragma once

#include "package/PackageCheck.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QTableWidget;

namespace zpack {

class TPackageCheckDialog : public QDialog {
    Q_OBJECT

public:
    // The background of a row whose entry has a finding.
    static const QColor kBadRowColor;

    TPackageCheckDialog(const QString& packagePath, const TPackageCheck& check, QWidget* parent = nullptr);

    QLabel* VerdictLabel = nullptr;   // the verdict line, with a mark
    QTableWidget* EntryTable = nullptr; // Файл, Размер, Сжато, CRC-32, В манифесте, SHA-256
    QPlainTextEdit* FindingsText = nullptr; // one finding a line

private:
    int Scaled(int pixelsAt96Dpi) const;
};

} // namespace zpack
