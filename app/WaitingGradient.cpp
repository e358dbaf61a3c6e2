/*
 * Sweeps a shaded band across the bar, one step for each timer tick. SetActive resets the sweep
 * and starts or stops the timer along with the bar's visibility. Step moves the position and
 * direction, and painting reads both to place and shade the band.
 */
#include "app/WaitingGradient.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace zpack {

namespace {

int ScaledToScreen(const QWidget& widget, int pixelsAt96Dpi)
{
    // At 144 dpi a band of 50 becomes 75 and a step of 2 becomes 3. The floor of 1 keeps a step
    // from rounding to nothing, which would stop the sweep.
    return std::max(1, qRound(pixelsAt96Dpi * widget.logicalDpiX() / 96.0));
}

} // namespace

TWaitingGradient::TWaitingGradient(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 0);
    setTextVisible(false);
    setFocusPolicy(Qt::TabFocus);
    // Showing and hiding the bar must not move the build button beside it.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    // Qt then skips erasing the background, so paintEvent must cover the whole bar itself; its
    // first fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setInterval(kStepIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &TWaitingGradient::Step);
    hide();
}

QSize TWaitingGradient::sizeHint() const
{
    return QWidget::sizeHint();
}

QSize TWaitingGradient::minimumSizeHint() const
{
    return QWidget::minimumSizeHint();
}

int TWaitingGradient::BandWidth() const
{
    return ScaledToScreen(*this, kBandWidth);
}

int TWaitingGradient::StepWidth() const
{
    return ScaledToScreen(*this, kStepWidth);
}

void TWaitingGradient::SetActive(bool active)
{
    if (active) {
        position_ = 0;
        direction_ = 1;
        show();
        timer_.start();
    } else {
        timer_.stop();
        hide();
    }
}

void TWaitingGradient::Step()
{
    // A bar 300 wide with a band of 50 turns at 250. Where the bar is narrower than the band this
    // is 0: the band stays at the left edge and only its direction flips.
    const int last = std::max(0, width() - BandWidth());
    position_ += direction_ * StepWidth();
    if (position_ >= last) {
        position_ = last;
        direction_ = -1;
    } else if (position_ <= 0) {
        position_ = 0;
        direction_ = 1;
    }
    update();
}

void TWaitingGradient::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor face = palette().color(QPalette::Button);
    painter.fillRect(rect(), face);
    // The dark edge leads, so the band seems to pull its shade behind it.
    const QRect band(position_, 0, BandWidth(), height());
    QLinearGradient gradient(band.topLeft(), band.topRight());
    gradient.setColorAt(direction_ > 0 ? 0.0 : 1.0, face);
    gradient.setColorAt(direction_ > 0 ? 1.0 : 0.0, Qt::black);
    painter.fillRect(band, gradient);
    // The focused bar is framed in the highlight colour, as the focused request list is.
    if (hasFocus()) {
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidth(2);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

} // namespace zpack
