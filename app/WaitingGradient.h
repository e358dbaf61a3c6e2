// The busy bar: a shaded band that sweeps to and fro while a build or a package check runs.
// To assistive technologies it is a progress bar: a value of 0 to 100 while a build tells
// how far it is, no value (busy) while the length of the work is unknown.
#pragma once

#include <QProgressBar>
#include <QTimer>

namespace zpack {

class TWaitingGradient : public QProgressBar {
    Q_OBJECT

public:
    // Band width and step in pixels at 96 dpi, and the time between steps.
    static constexpr int kBandWidth = 50;
    static constexpr int kStepWidth = 2;
    static constexpr int kStepIntervalMs = 50;

    // Starts hidden, still and busy; the bar keeps its place in the layout while hidden.
    // It takes the focus from Tab while it is shown.
    explicit TWaitingGradient(QWidget* parent = nullptr);

    // Shows the bar and starts the sweep from the left, or stops it and hides the bar.
    void SetActive(bool active);
    bool Active() const { return timer_.isActive(); }

    // The band's left edge in pixels from the bar's left edge, and whether it moves right.
    int BandPosition() const { return position_; }
    bool MovingRight() const { return direction_ > 0; }
    // The band's width and one step, both scaled to the screen.
    int BandWidth() const;
    int StepWidth() const;

    // Moves the band one step, turning round at either end. The timer calls it.
    void Step();

    // The bar takes what room the layout gives it, as a plain widget does, not the room a
    // progress bar's text would want.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int position_ = 0;
    int direction_ = 1;
};

} // namespace zpack
