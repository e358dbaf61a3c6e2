// The request list: a report-style list that shows where its keyboard focus is and takes
// Delete as the remove command.
#pragma once

#include <QTableWidget>

namespace zpack {

class TRequestListView : public QTableWidget {
    Q_OBJECT

public:
    TRequestListView(int rows, int columns, QWidget* parent = nullptr);

signals:
    // Delete was pressed while the list had the focus.
    void DeletePressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace zpack
