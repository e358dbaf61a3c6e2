#include "app/RequestListView.h"

#include <QKeyEvent>
#include <QPainter>

namespace zpack {

TRequestListView::TRequestListView(int rows, int columns, QWidget* parent) : QTableWidget(rows, columns, parent)
{
}

void TRequestListView::focusInEvent(QFocusEvent* event)
{
    // A list entered from the keyboard starts on its first row, so that the focus mark has
    // a row to stand on; the selection is left as it is.
    if (!currentIndex().isValid() && rowCount() > 0)
        selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
    QTableWidget::focusInEvent(event);
    update();
}

void TRequestListView::focusOutEvent(QFocusEvent* event)
{
    QTableWidget::focusOutEvent(event);
    update();
}

void TRequestListView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        emit DeletePressed();
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

bool TRequestListView::event(QEvent* event)
{
    const bool result = QTableWidget::event(event);
    // The frame of the focused list is drawn in the highlight colour, as a line edit's is,
    // so the focus shows even on an empty list.
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidth(2);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
    return result;
}

} // namespace zpack
