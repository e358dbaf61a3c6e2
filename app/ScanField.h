// The scan field: a single-line field that is read-only, yet takes the keyboard focus so that
// a screen reader can reach and read it. It shows the attached path elided in the middle, so
// that the file name stays visible, in the normal text colour on the background of a field
// that takes no typing, and carries the whole path as its tooltip.
#pragma once

#include <QLineEdit>

namespace zpack {

class TScanField : public QLineEdit {
    Q_OBJECT

public:
    explicit TScanField(QWidget* parent = nullptr);

    // The text as it is drawn in the field's present width.
    QString DisplayedText() const;
    // The colour the text is drawn in, and the background's.
    QColor TextColor() const;
    QColor BackgroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect TextRect() const;
};

} // namespace zpack
