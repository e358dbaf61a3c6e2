// The request list: a report-style list that shows where its keyboard focus is and takes
// Delete as the remove command. Whole rows are selected, but the current cell, the one a
// screen reader reads as the focus moves, always stands in the file's column, not in "№".
#pragma once

#include <QTableWidget>

namespace zpack {

class TRequestListView : public QTableWidget {
    Q_OBJECT

public:
    // The column of the request file; the first holds the row's number.
    static constexpr int kFileColumn = 1;

    TRequestListView(int rows, int columns, QWidget* parent = nullptr);

signals:
    // Delete was pressed while the list had the focus.
    void DeletePressed();

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace zpack
