#include "VisionTypes/SalientCrop.h"

namespace tessaly::SalientCrop {

Alignment alignment(const std::optional<Rect> &salientRect, Alignment defaultAlignment)
{
    if (!salientRect)
        return defaultAlignment;

    // The rectangle's y runs upward from the bottom; the distance of its centre from the top
    // edge decides the vertical component.
    const double fromTop = 1 - salientRect->midY();
    Alignment result;
    if (fromTop < 0.35)
        result.vertical = Alignment::Vertical::top;
    else if (fromTop > 0.65)
        result.vertical = Alignment::Vertical::bottom;
    else
        result.vertical = Alignment::Vertical::center;

    const double midX = salientRect->midX();
    if (midX < 0.35)
        result.horizontal = Alignment::Horizontal::leading;
    else if (midX > 0.65)
        result.horizontal = Alignment::Horizontal::trailing;
    else
        result.horizontal = Alignment::Horizontal::center;
    return result;
}

} // namespace tessaly::SalientCrop
