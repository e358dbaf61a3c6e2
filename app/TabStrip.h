// The tab strip whose selected index chooses the request kind. Its captions are painted
// like this: the active tab bold in the highlight colour, inactive tabs regular in the
// window text colour, disabled tabs grey.
#pragma once

#include <QTabBar>

namespace zpack {

class TTabStrip : public QTabBar {
    Q_OBJECT

public:
    explicit TTabStrip(QWidget* parent = nullptr);

    // How the caption of tab index is painted now.
    QColor TabTextColor(int index) const;
    QFont TabFont(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    void UpdateFocusPolicy();
};

} // namespace zpack
