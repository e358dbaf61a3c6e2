#include "app/ScanField.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace zpack {

namespace {

// The horizontal space QLineEdit keeps between its frame and its text.
constexpr int kTextMargin = 2;

} // namespace

TScanField::TScanField(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { setToolTip(text); });
}

QColor TScanField::TextColor() const
{
    return palette().color(QPalette::Active, QPalette::Text);
}

QColor TScanField::BackgroundColor() const
{
    // The grey of a field that cannot be edited, which the field always had; the text of an
    // editable field reads well on it.
    return palette().color(QPalette::Disabled, QPalette::Base);
}

QRect TScanField::TextRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    return contents.marginsRemoved(margins).adjusted(kTextMargin, 0, -kTextMargin, 0);
}

QString TScanField::DisplayedText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextRect().width());
}

void TScanField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    option.palette.setColor(QPalette::Base, BackgroundColor());
    // The frame shows the focus as any focused field's does.
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(TextColor());
    painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter, DisplayedText());
}

} // namespace zpack
