// The window from the keyboard: where the focus starts and goes, Return on buttons, Escape
// during a build.
#include "app/Form1.h"

#include "app/TabStrip.h"

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>

namespace zpack {

void TForm1::SetUpKeyboard()
{
    // Return and Enter press a focused button, as Space does: QPushButton takes them once
    // it is an auto-default button (outside a dialog that changes nothing else).
    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3, BitBtn4})
        button->setAutoDefault(true);

    // The order of the work: attach, look at the list, add, remove, build. Tab leaves the
    // list: its rows are whole, there are no cells to step through.
    ListView1->setTabKeyNavigation(false);
    setTabOrder(BitBtn1, ListView1);
    setTabOrder(ListView1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, BitBtn4);
    // Given now, the focus is there when the window is first activated.
    BitBtn1->setFocus(Qt::OtherFocusReason);

    cancelShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    cancelShortcut_->setEnabled(false);
    connect(cancelShortcut_, &QShortcut::activated, this, [this] { AskCancelBuild(); });
}

} // namespace zpack
