/*
 * Fits width and height separately, the minimum being applied last: a designed 900 with room for
 * 780 and a minimum of 800 gives 800.
 */
#include "app/ScreenFit.h"

#include <algorithm>

namespace zpack {

QSize BoundedWindowSize(QSize designed, QSize minimum, QSize available, QMargins frame)
{
    const int roomX = available.width() - frame.left() - frame.right();
    const int roomY = available.height() - frame.top() - frame.bottom();
    return QSize(std::max(minimum.width(), std::min(designed.width(), roomX)),
                 std::max(minimum.height(), std::min(designed.height(), roomY)));
}

} // namespace zpack
