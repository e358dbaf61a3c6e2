#include "app/FileDialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QScreen>
#include <QSettings>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>

namespace zpack {

namespace {

// Why the keeper exists: Qt 6.4's QFileDialog accepts from its name field's returnPressed
// signal. When the completion list is open, Return reaches the list first; QCompleter hands
// it to the field, the dialog accepts and hides inside that call, and back in QCompleter
// the field still holds the focus (the window system reports the dialog's deactivation only
// later) and the field's key handler has accepted the event, so QCompleter leaves its list
// open. The list is a top-level popup of its own, not a child of the dialog: it stays on
// screen, keeps the pointer and keyboard grab, swallows the next click and sends the next
// keys to the hidden dialog's field.
class TFileDialogKeeper : public QObject {
public:
    explicit TFileDialogKeeper(QFileDialog& dialog) : QObject(&dialog), dialog_(dialog)
    {
        dialog.installEventFilter(this);
        field_ = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (field_ != nullptr) {
            field_->installEventFilter(this);
            FollowTypedName();
            if (QCompleter* completer = field_->completer()) {
                // Filters run newest first: this one sees the keys before QCompleter's.
                popup_ = completer->popup();
                popup_->installEventFilter(this);
            }
        }
        connect(&dialog, &QDialog::finished, this, &TFileDialogKeeper::HidePopup);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &dialog_) {
            if (event->type() == QEvent::Show)
                FitDialog();
            else if (event->type() == QEvent::Hide)
                HidePopup();
            return false;
        }
        if (watched == popup_ && event->type() == QEvent::Show && !dialog_.isVisible()) {
            // A completion that finished loading after the dialog closed.
            QMetaObject::invokeMethod(this, &TFileDialogKeeper::HidePopup, Qt::QueuedConnection);
            return false;
        }
        if ((watched == field_ || watched == popup_) && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
            if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                HidePopup();
                TakeTypedName();
                static_cast<QDialog&>(dialog_).accept(); // QFileDialog::accept, virtual
                return true;
            }
        }
        return false;
    }

private:
    void HidePopup()
    {
        if (popup_ != nullptr && popup_->isVisible())
            popup_->hide();
    }

    void FitDialog();

    // While a name is typed, QFileDialog selects in its file list each typed prefix that
    // names an existing item ("/", "/tmp", ...), and drops the one before only while the
    // name field has the keyboard focus. And when the selection changes while the field
    // lacks the focus, it writes the selected item's bare name over the typed path. Focus
    // moves to the completion list with some window systems, so both happen: accept(),
    // which prefers the list's selection to the typed name, enters a stale "/" as a folder
    // and empties the field, or looks for the bare name in the wrong folder. So the list no
    // longer follows the typing, and a typed name clears the list's selection: what the
    // operator typed is what the dialog takes.
    void FollowTypedName()
    {
        QObject::disconnect(field_, SIGNAL(textChanged(QString)), &dialog_, SLOT(_q_autoCompleteFileName(QString)));
        connect(field_, &QLineEdit::textEdited, this, &TFileDialogKeeper::TakeTypedName);
    }

    void TakeTypedName()
    {
        auto* list = dialog_.findChild<QListView*>(QStringLiteral("listView"));
        if (field_ != nullptr && !field_->text().isEmpty() && list != nullptr && list->selectionModel() != nullptr)
            list->selectionModel()->clearSelection();
    }

    QFileDialog& dialog_;
    QLineEdit* field_ = nullptr;
    QAbstractItemView* popup_ = nullptr;
};

void TFileDialogKeeper::FitDialog()
{
    auto* tree = dialog_.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* sidebar = dialog_.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog_.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (tree == nullptr || sidebar == nullptr || splitter == nullptr || splitter->count() != 2)
        return;
    QHeaderView& header = *tree->header();
    if (header.count() < 4)
        return;

    // The side bar: its longest entry, its frame and room for a scroll bar.
    const int scrollBar = sidebar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sidebar);
    const int sidebarNeed = sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth() + scrollBar;
    const int sidebarShort = std::max(0, sidebarNeed - sidebar->width());
    // The date column is sized for an American date without seconds; then all four columns
    // should fit into the view.
    const int dateNeed = FileDialogDateColumnWidth(dialog_);
    if (header.sectionSize(3) < dateNeed)
        header.resizeSection(3, dateNeed);
    int columns = 0;
    for (int section = 0; section < 4; ++section)
        columns += header.sectionSize(section);
    // The folder is read after the dialog shows, and the list may then grow a scroll bar:
    // the columns leave room for it.
    const int treeScrollBar = tree->verticalScrollBar()->isVisible()
                                  ? 0
                                  : tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
    const int dateShort = std::max(0, columns - (tree->viewport()->width() - treeScrollBar));
    if (sidebarShort == 0 && dateShort == 0)
        return;

    const QScreen* screen = dialog_.screen();
    const int available = screen != nullptr ? screen->availableGeometry().width() : dialog_.width();
    // The window frame is the window manager's; leave it a little room.
    const int frame = dialog_.frameGeometry().width() - dialog_.width();
    const int oldWidth = dialog_.width();
    const int wanted = oldWidth + sidebarShort + dateShort;
    const int width = std::min(wanted, std::max(oldWidth, available - std::max(frame, 16)));
    const QList<int> sizes = splitter->sizes();
    const int total = sizes[0] + sizes[1] + (width - oldWidth);
    const int side = std::min(sizes[0] + sidebarShort, total / 2);
    dialog_.resize(width, dialog_.height());
    splitter->setSizes({side, total - side});
    // On a screen too narrow for both, the name column gives way to the date, down to room
    // for a short name.
    if (wanted > width) {
        const int shortName = tree->fontMetrics().horizontalAdvance(QStringLiteral("wwwwwwwwww"));
        header.resizeSection(0, std::max(header.sectionSize(0) - (wanted - width), shortName));
    }
}

} // namespace

int FileDialogDateColumnWidth(const QFileDialog& dialog)
{
    // A wide date and time in the forms the file list may use; digits differ little in width.
    const QDateTime sample(QDate(2028, 12, 28), QTime(22, 58, 58));
    const QFontMetrics metrics(dialog.font());
    int text = 0;
    for (const QLocale& locale : {QLocale(), QLocale::system()})
        text = std::max(text, metrics.horizontalAdvance(locale.toString(sample, QLocale::ShortFormat)));
    const int margin = dialog.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &dialog);
    // Room for the header's sort arrow as well, and the cell's own padding.
    return text + 4 * margin + metrics.height();
}

void KeepNoDialogState()
{
    // Qt's file dialog reads and writes its folder history, last folder, column widths and
    // side bar in the user's QtProject.conf. The program keeps nothing between runs, so its
    // settings go to a folder of its own that is removed when the program ends. The program
    // has no other settings.
    static QTemporaryDir settingsFolder;
    if (settingsFolder.isValid()) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    }
}

void PrepareFileDialog(QFileDialog& dialog)
{
    new TFileDialogKeeper(dialog);
}

QString ExecuteFileDialog(QFileDialog& dialog)
{
    const int result = dialog.exec();
    ReturnFocusToOwner(dialog);
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void ReturnFocusToOwner(const QWidget& dialog)
{
    // A window manager gives the keyboard back to the owner when a dialog closes; without
    // one, the X server hands it to the root window and the keys are lost.
    if (QWidget* owner = dialog.parentWidget())
        owner->window()->activateWindow();
}

} // namespace zpack
