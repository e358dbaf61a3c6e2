// The window's package check: the menu item, the check off the window thread, the result.
#include "app/Form1.h"

#include "app/FileDialogs.h"
#include "app/NativePath.h"
#include "app/PackageCheckDialog.h"
#include "app/WaitingGradient.h"
#include "platform/Errors.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>

#include <system_error>

namespace zpack {

namespace {

TPackageCheck Unreadable(const std::string& why)
{
    TPackageCheck result;
    result.Readable = false;
    result.ReadError = why;
    return result;
}

// The check as its worker runs it, until the window lets the worker go.
TPackageCheck CheckOnWorker(const std::string& path, std::stop_token stop)
{
    try {
        return CheckPackage(path, [&stop](std::uint64_t, std::uint64_t, const std::string&) {
            if (stop.stop_requested())
                throw EAbort();
        });
    } catch (const EAbort&) {
        // Stopped because the window goes: nobody reads the result.
        return {};
    } catch (const std::exception& error) {
        // Out of memory, for instance: the package could not be read to the end.
        return Unreadable(error.what());
    }
}

} // namespace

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

    try {
        packageCheck_ = std::make_unique<TWorkerThread<TPackageCheck>>(
            [native = ToNativePath(path)](std::stop_token stop) { return CheckOnWorker(native, stop); });
    } catch (const std::system_error& error) {
        // No thread for it: nothing was read, and the dialog says why.
        TPackageCheckDialog dialog(path, Unreadable(error.what()), this);
        OnExecuteDialog(dialog);
        return;
    }
    packageCheckPath_ = path;
    // The selections stay as they are and can be edited meanwhile; only a build would
    // compete with the check for the busy bar.
    // The length of a check is not known: the bar is busy, with no value.
    SetBusyBarMeaning(kCheckProgressName, false);
    UpdateBusyBar();
    HoldFocusFrom({BitBtn4});
    BitBtn4->setEnabled(false);
    N3->setEnabled(false);
    // Posted to the window's thread, never waited for; a word that comes while the window
    // goes is dropped with it.
    packageCheck_->End().OnEnd(
        [this] { QMetaObject::invokeMethod(this, &TForm1::PackageCheckDone, Qt::QueuedConnection); });
}

void TForm1::PackageCheckDone()
{
    const std::unique_ptr<TWorkerThread<TPackageCheck>> check = std::move(packageCheck_);
    const TPackageCheck result = check->Take();
    BitBtn4->setEnabled(true);
    N3->setEnabled(true);
    ReturnHeldFocus();
    UpdateBusyBar();
    TPackageCheckDialog dialog(packageCheckPath_, result, this);
    OnExecuteDialog(dialog);
}

} // namespace zpack
