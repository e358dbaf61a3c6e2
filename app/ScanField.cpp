#include "app/ScanField.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace zpack {

namespace {

// The horizontal space QLineEdit keeps between its frame and its text.
constexpr int kTextMargin = 2;

} // namespace

TScanField::TScanField(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { setToolTip(text); });
}

QColor TScanField::TextColor() const
{
    // The disabled text colour is grey on the grey of a disabled field; the text of an
    // enabled field reads well on it.
    return palette().color(QPalette::Active, QPalette::Text);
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

bool TScanField::event(QEvent* event)
{
    // Qt gives tooltips to enabled widgets only; this field is never enabled.
    if (event->type() == QEvent::ToolTip && !isEnabled()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (text().isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text(), this, rect());
        return true;
    }
    return QLineEdit::event(event);
}

void TScanField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(TextColor());
    painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter, DisplayedText());
}

} // namespace zpack
