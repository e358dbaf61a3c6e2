// The window's package check: the menu item, the check off the window thread, the result.
#include "app/Form1.h"

#include "app/FileDialogs.h"
#include "app/PackageCheckDialog.h"
#include "app/WaitingGradient.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>

namespace zpack {

void TForm1::CreatePackageCheck()
{
    // In the menu, in a group of its own before the two extra items.
    N3 = new QAction(QStringLiteral("&Проверить пакет…"), this);
    N3->setObjectName(QStringLiteral("N3"));
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);
    JvPopupMenu1->insertAction(N1, N3);
    JvPopupMenu1->insertSeparator(N1);
    // No check starts while a build runs: both would share the busy bar.
    connect(JvPopupMenu1, &QMenu::aboutToShow, this,
            [this] { N3->setEnabled(!buildCommand_.Running() && !PackageCheckRunning()); });
    OnExecuteDialog = [](QDialog& dialog) {
        dialog.exec();
        ReturnFocusToOwner(dialog);
    };
}

void TForm1::N3Click()
{
    if (PackageCheckRunning() || buildCommand_.Running())
        return;
    JvOpenDialog1->setWindowTitle(QString::fromUtf8(kPackageDialogTitle));
    SetOpenDialogFilter(QString::fromUtf8(kPackageFilter));
    const QString path = OnExecuteFileDialog(*JvOpenDialog1);
    SetOpenDialogFilter(QString());
    if (path.isEmpty())
        return;

    packageCheck_ = std::make_unique<TPackageCheckThread>(path);
    connect(packageCheck_.get(), &QThread::finished, this, &TForm1::PackageCheckDone);
    // The selections stay as they are and can be edited meanwhile; only a build would
    // compete with the check for the busy bar.
    // The length of a check is not known: the bar is busy, with no value.
    SetBusyBarMeaning(kCheckProgressName, false);
    UpdateBusyBar();
    HoldFocusFrom({BitBtn4});
    BitBtn4->setEnabled(false);
    N3->setEnabled(false);
    packageCheck_->start();
}

void TForm1::PackageCheckDone()
{
    const std::unique_ptr<TPackageCheckThread> check = std::move(packageCheck_);
    check->wait();
    BitBtn4->setEnabled(true);
    N3->setEnabled(true);
    ReturnHeldFocus();
    UpdateBusyBar();
    TPackageCheckDialog dialog(check->Path(), check->Result(), this);
    OnExecuteDialog(dialog);
}

} // namespace zpack
