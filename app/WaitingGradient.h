// The busy bar: a shaded band that sweeps to and fro while a build runs.
#pragma once

#include <QTimer>
#include <QWidget>

namespace zpack {

class TWaitingGradient : public QWidget {
    Q_OBJECT

public:
    // Band width and step in pixels at 96 dpi, and the time between steps.
    static constexpr int kBandWidth = 50;
    static constexpr int kStepWidth = 2;
    static constexpr int kStepIntervalMs = 50;

    // Starts hidden and still; the bar keeps its place in the layout while hidden.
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int position_ = 0;
    int direction_ = 1;
};

} // namespace zpack
