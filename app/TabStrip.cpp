/*
 * Paints each tab in two passes: the style draws the tab without its text, then the caption goes
 * on top in a font and colour worked out for that tab. Adding or removing a tab decides afresh
 * whether the strip takes the focus.
 */
#include "app/TabStrip.h"

#include <QStyleOptionTab>
#include <QStylePainter>

namespace zpack {

TTabStrip::TTabStrip(QWidget* parent) : QTabBar(parent)
{
    // The widget's own font is the bold one, so every tab is sized for its bold caption.
    QFont captions = font();
    captions.setBold(true);
    setFont(captions);
    UpdateFocusPolicy();
}

void TTabStrip::UpdateFocusPolicy()
{
    // A strip without tabs has nothing to choose: Tab passes it by.
    setFocusPolicy(count() > 0 ? Qt::TabFocus : Qt::NoFocus);
}

void TTabStrip::tabInserted(int index)
{
    QTabBar::tabInserted(index);
    UpdateFocusPolicy();
}

void TTabStrip::tabRemoved(int index)
{
    QTabBar::tabRemoved(index);
    UpdateFocusPolicy();
}

QColor TTabStrip::TabTextColor(int index) const
{
    if (!isEnabled() || !isTabEnabled(index))
        return QColor(Qt::gray);
    return palette().color(index == currentIndex() ? QPalette::Highlight : QPalette::WindowText);
}

QFont TTabStrip::TabFont(int index) const
{
    QFont captionFont = font();
    // The current tab loses its bold face too while it is disabled.
    captionFont.setBold(index == currentIndex() && isTabEnabled(index));
    return captionFont;
}

void TTabStrip::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    for (int index = 0; index < count(); ++index) {
        QStyleOptionTab option;
        initStyleOption(&option, index);
        const QString caption = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_TabBarTab, option);
        // The caption goes back into the option before the text rectangle is asked for, since a
        // style may work that rectangle out from the text.
        option.text = caption;
        const QRect textRect = style()->subElementRect(QStyle::SE_TabBarTabText, &option, this);
        painter.setFont(TabFont(index));
        painter.setPen(TabTextColor(index));
        painter.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, caption);
    }
}

} // namespace zpack
