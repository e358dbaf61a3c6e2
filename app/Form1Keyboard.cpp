// The window from the keyboard: where the focus starts and goes, also while commands are
// off, Return on buttons, F10 for the menu, Escape during a build.
#include "app/Form1.h"

#include "app/ScanThumbnail.h"
#include "app/TabStrip.h"
#include "app/WaitingGradient.h"

#include <QAction>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>

#include <algorithm>

namespace zpack {

void TForm1::SetUpKeyboard()
{
    // Return and Enter press a focused button, as Space does: QPushButton takes them once
    // it is an auto-default button (outside a dialog that changes nothing else).
    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3, BitBtn4})
        button->setAutoDefault(true);

    // The order of the work: attach, read what was attached, see it (once there is a page to
    // see), look at the list, add, remove, build, and the progress while it is shown. Tab
    // leaves the list: its rows are whole, there are no cells to step through.
    ListView1->setTabKeyNavigation(false);
    setTabOrder(BitBtn1, Edit1);
    setTabOrder(Edit1, Image1);
    setTabOrder(Image1, ListView1);
    setTabOrder(ListView1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, BitBtn4);
    setTabOrder(BitBtn4, JvWaitingGradient1);
    // Given now, the focus is there when the window is first activated.
    BitBtn1->setFocus(Qt::OtherFocusReason);

    cancelShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    cancelShortcut_->setEnabled(false);
    connect(cancelShortcut_, &QShortcut::activated, this, [this] { AskCancelBuild(); });

    // F10 opens the menu, as it does in the desktops' own programs.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, &TForm1::OpenMenuFromKeyboard);
}

void TForm1::OpenMenuFromKeyboard()
{
    menuBar()->setActiveAction(JvPopupMenu1->menuAction());
    // Opened from the keyboard, the menu starts on its first item, which is then read out.
    for (QAction* action : JvPopupMenu1->actions()) {
        if (!action->isSeparator() && action->isEnabled()) {
            JvPopupMenu1->setActiveAction(action);
            break;
        }
    }
}

void TForm1::HoldFocusFrom(std::initializer_list<QWidget*> commands)
{
    QWidget* focus = focusWidget();
    if (focus == nullptr || std::find(commands.begin(), commands.end(), focus) == commands.end())
        return;
    heldFocus_ = focus;
    // The bar is named and tells how far the work is; the window itself has no name.
    JvWaitingGradient1->setFocus(Qt::OtherFocusReason);
}

void TForm1::ReturnHeldFocus()
{
    QWidget* focus = focusWidget();
    // Where the operator moved the focus meanwhile, it stays.
    if (heldFocus_ != nullptr && heldFocus_->isEnabled() && focus == JvWaitingGradient1)
        heldFocus_->setFocus(Qt::OtherFocusReason);
    heldFocus_ = nullptr;
}

} // namespace zpack
