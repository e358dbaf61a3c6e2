// The dialog's widgets are created with "new" and handed at once to their parent.
#include "app/PackageCheckDialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <map>

namespace zpack {

// Fixed rather than taken from the palette; the constructor sets it on each cell of a row whose
// entry is not Good().
const QColor TPackageCheckDialog::kBadRowColor = QColor(255, 215, 215);

namespace {

// For display only: bytes that are not valid UTF-8 show as U+FFFD and cannot be turned back.
QString Text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// The flags leave out Qt::ItemIsEditable, so the cell can be selected but not changed. The caller
// must hand the item to a table with setItem, which takes ownership.
QTableWidgetItem* Cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

// Copies what it shows out of check into the widgets and keeps no reference, so check need only
// live through this call. The order of the calls on layout is the order from top to bottom.
TPackageCheckDialog::TPackageCheckDialog(const QString& packagePath, const TPackageCheck& check, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PackageCheckDialog"));
    setWindowTitle(QStringLiteral("Проверка пакета — %1").arg(QFileInfo(packagePath).fileName()));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);

    // The verdict, first and plain: a mark, then the one line.
    auto* verdictRow = new QHBoxLayout;
    auto* mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("VerdictMark"));
    // Good() picks the mark here and the text colour below; the two must agree.
    const QStyle::StandardPixmap icon = check.Good() ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxCritical;
    mark->setPixmap(style()->standardIcon(icon).pixmap(Scaled(32), Scaled(32)));
    verdictRow->addWidget(mark);
    VerdictLabel = new QLabel(Text(check.Verdict()), this);
    VerdictLabel->setObjectName(QStringLiteral("VerdictLabel"));
    // With QLabel's default format, a text that looks like HTML would be rendered as markup.
    VerdictLabel->setTextFormat(Qt::PlainText);
    VerdictLabel->setWordWrap(true);
    QFont verdictFont = VerdictLabel->font();
    verdictFont.setBold(true);
    verdictFont.setPointSizeF(verdictFont.pointSizeF() * 1.25);
    VerdictLabel->setFont(verdictFont);
    QPalette palette = VerdictLabel->palette();
    // WindowText is the role a label draws its text in; the change is made on a copy of the
    // palette, so setPalette has to follow.
    palette.setColor(QPalette::WindowText, check.Good() ? QColor(0, 110, 0) : QColor(180, 0, 0));
    VerdictLabel->setPalette(palette);
    // The stretch of 1 gives the label all the width the mark leaves, so a long verdict wraps as
    // late as possible.
    verdictRow->addWidget(VerdictLabel, 1);
    // Read out with the dialog's title when it opens: the verdict is the answer.
    setAccessibleDescription(VerdictLabel->text());
    layout->addLayout(verdictRow);

    auto* path = new QLabel(packagePath, this);
    path->setTextFormat(Qt::PlainText);
    // Lets the operator select the path with the mouse and copy it.
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(path);

    // The findings of each entry, for the tooltip and the accessible description of its row.
    std::map<std::string, QStringList> findingsOf;
    // Keyed by the entry name as the check gives it, messages in the order of Findings. Entries
    // that share a name share the whole list.
    for (const TPackageFinding& finding : check.Findings)
        findingsOf[finding.EntryName] << Text(finding.Message());

    const QStringList headers = {"Файл", "Размер", "Сжато", "CRC-32", "В манифесте", "SHA-256"};
    // Row i is check.Entries[i]. Sorting stays off, as is the default, so rows do not move while
    // the loop below fills them.
    EntryTable = new QTableWidget(static_cast<int>(check.Entries.size()), static_cast<int>(headers.size()), this);
    EntryTable->setObjectName(QStringLiteral("EntryTable"));
    EntryTable->setAccessibleName(QStringLiteral("Файлы пакета"));
    // Tab leaves the table for the findings and the button instead of walking its cells.
    EntryTable->setTabKeyNavigation(false);
    EntryTable->setHorizontalHeaderLabels(headers);
    EntryTable->verticalHeader()->hide();
    EntryTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    EntryTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    EntryTable->setWordWrap(false);
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    for (int row = 0; row < EntryTable->rowCount(); ++row) {
        const TPackageEntryReport& entry = check.Entries[static_cast<std::size_t>(row)];
        EntryTable->setItem(row, 0, Cell(Text(TableEntryName(entry.Name))));
        EntryTable->setItem(row, 1, Cell(QString::number(entry.Size), right));
        EntryTable->setItem(row, 2, Cell(QString::number(entry.PackedSize), right));
        // Padded with zeros to eight hex digits, then put in capitals: 0x1A2B shows as 00001A2B.
        EntryTable->setItem(row, 3, Cell(QStringLiteral("%1").arg(entry.Crc32, 8, 16, QLatin1Char('0')).toUpper()));
        EntryTable->setItem(row, 4, Cell(QString::fromUtf8(ManifestRoleText(entry.Role))));
        EntryTable->setItem(row, 5, Cell(entry.Sha256.empty() ? QStringLiteral("не прочитан") : Text(entry.Sha256)));
        if (!entry.Good) {
            // Looked up by entry.Name, not by the TableEntryName form shown in column 0, since the
            // map was filled with raw names. A name without findings yields an empty text.
            const QString why = findingsOf[entry.Name].join(QLatin1Char('\n'));
            // Colour, tooltip and description belong to single items, so the row is marked cell by
            // cell. item() is not null here because all six columns were set above.
            for (int column = 0; column < EntryTable->columnCount(); ++column) {
                EntryTable->item(row, column)->setBackground(kBadRowColor);
                EntryTable->item(row, column)->setToolTip(why);
                EntryTable->item(row, column)->setData(Qt::AccessibleDescriptionRole, why);
            }
        }
    }
    // Has to come after the rows are filled, since it measures their contents.
    EntryTable->resizeColumnsToContents();
    EntryTable->horizontalHeader()->setStretchLastSection(true);
    // Stretch 3 here against 1 for the findings: of the height to share out, the table gets about
    // three quarters.
    layout->addWidget(EntryTable, 3);

    FindingsText = new QPlainTextEdit(this);
    FindingsText->setObjectName(QStringLiteral("FindingsText"));
    FindingsText->setAccessibleName(QStringLiteral("Замечания"));
    FindingsText->setReadOnly(true);
    FindingsText->setTabChangesFocus(true);
    QStringList lines;
    // Lists findings in their given order, including one whose EntryName matches no row and which
    // therefore appears nowhere in the table.
    for (const TPackageFinding& finding : check.Findings)
        lines << Text(finding.Message());
    FindingsText->setPlainText(lines.isEmpty() ? QStringLiteral("Замечаний нет.") : lines.join(QLatin1Char('\n')));
    layout->addWidget(FindingsText, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so pressing it emits rejected() and ends the dialog as
    // Escape does.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(Scaled(900), Scaled(480));
}

// Converts a length designed for 96 dpi to the dialog's logical dpi, rounded to whole pixels: 32
// stays 32 at 96 dpi and becomes 48 at 144.
int TPackageCheckDialog::Scaled(int pixelsAt96Dpi) const
{
    return qRound(pixelsAt96Dpi * logicalDpiY() / 96.0);
}

} // namespace zpack
