// Keeping a window within the screen it opens on.
#pragma once

#include <QMargins>
#include <QSize>

namespace zpack {

// The size a window (without its frame) opens with: the designed size where the frame
// around it fits into the available area, else as much as fits, but never less than the
// minimum the layout needs (on a screen smaller than that the window cannot fit at all).
QSize BoundedWindowSize(QSize designed, QSize minimum, QSize available, QMargins frame);

} // namespace zpack
