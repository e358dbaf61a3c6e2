// The scan field: a single-line field that is always disabled, yet readable. It shows the
// attached path elided in the middle, so that the file name stays visible, in the normal
// text colour, and carries the whole path as its tooltip.
#pragma once

#include <QLineEdit>

namespace zpack {

class TScanField : public QLineEdit {
    Q_OBJECT

public:
    explicit TScanField(QWidget* parent = nullptr);

    // The text as it is drawn in the field's present width.
    QString DisplayedText() const;
    // The colour the text is drawn in.
    QColor TextColor() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect TextRect() const;
};

} // namespace zpack
