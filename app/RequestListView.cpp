#include "app/RequestListView.h"

#include <QKeyEvent>
#include <QPainter>

namespace zpack {

TRequestListView::TRequestListView(int rows, int columns, QWidget* parent) : QTableWidget(rows, columns, parent)
{
}

void TRequestListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // A click or an arrow key that lands in another column moves on to the file's cell of
    // the same row; only that move is announced.
    if (current.isValid() && current.column() != kFileColumn && kFileColumn < model()->columnCount()) {
        selectionModel()->setCurrentIndex(current.siblingAtColumn(kFileColumn), QItemSelectionModel::NoUpdate);
        return;
    }
    QTableWidget::currentChanged(current, previous);
}

void TRequestListView::focusInEvent(QFocusEvent* event)
{
    // A list entered from the keyboard starts on its first row, so that the focus mark has
    // a row to stand on; the selection is left as it is.
    if (!currentIndex().isValid() && rowCount() > 0)
        selectionModel()->setCurrentIndex(model()->index(0, kFileColumn), QItemSelectionModel::NoUpdate);
    QTableWidget::focusInEvent(event);
    viewport()->update();
}

void TRequestListView::focusOutEvent(QFocusEvent* event)
{
    QTableWidget::focusOutEvent(event);
    viewport()->update();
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

void TRequestListView::paintEvent(QPaintEvent* event)
{
    QTableWidget::paintEvent(event);
    // The focused list is framed in the highlight colour inside its border, as a focused
    // line edit is, so the focus shows even on an empty list.
    if (hasFocus()) {
        QPainter painter(viewport());
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidth(2);
        painter.setPen(pen);
        painter.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
    }
}

} // namespace zpack
