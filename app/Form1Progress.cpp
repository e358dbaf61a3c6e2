// The window during the archive build: the progress beside the busy bar, and cancelling.
#include "app/Form1.h"

#include "app/MessageBoxes.h"
#include "app/WaitingGradient.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace zpack {

void TForm1::ItemProgress(const QString& archiveName, int, int totalPercent)
{
    // The worker reports every 64 KiB of output: only the latest values count, and one
    // pending call to the window thread shows them.
    {
        const std::lock_guard lock(progressMutex_);
        progressName_ = archiveName;
        progressPercent_ = totalPercent;
        if (progressPosted_)
            return;
        progressPosted_ = true;
    }
    QMetaObject::invokeMethod(this, &TForm1::ShowBuildProgress, Qt::QueuedConnection);
}

void TForm1::ShowBuildProgress()
{
    QString name;
    int percent = 0;
    {
        const std::lock_guard lock(progressMutex_);
        name = progressName_;
        percent = progressPercent_;
        progressPosted_ = false;
    }
    if (!building_)
        return;
    JvWaitingGradient1->setValue(percent);
    const QString prefix = QStringLiteral("%1 % — ").arg(percent);
    const QFontMetrics metrics(Label2->font());
    const int room = Label2->contentsRect().width() - metrics.horizontalAdvance(prefix);
    Label2->setText(prefix + metrics.elidedText(name, Qt::ElideMiddle, std::max(room, 0)));
    Label2->setToolTip(name);
}

bool TForm1::AskCancelBuild()
{
    if (!building_)
        return false;
    if (buildCommand_.CancelRequested())
        return true;
    const auto box = MakeQuestionBox(this, QString::fromUtf8(kCancelBuildQuestion));
    OnExecuteMessageBox(*box);
    // The worker may have finished while the question was open: a Yes still means no package.
    if (box->clickedButton() != box->button(QMessageBox::Yes))
        return false;
    buildCommand_.RequestCancel();
    return true;
}

} // namespace zpack
