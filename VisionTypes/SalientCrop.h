#pragma once

#include "VisionTypes/Rect.h"

#include <optional>

// How a thumbnail cropped to fill its frame is aligned so that the salient part of the image
// stays in view.
namespace tessaly::SalientCrop {

// Which part of an aspect-filled, cropped image stays visible.
struct Alignment {
    enum class Horizontal { leading, center, trailing };
    enum class Vertical { top, center, bottom };

    Horizontal horizontal = Horizontal::center;
    Vertical vertical = Vertical::center;

    static constexpr Alignment center() { return { Horizontal::center, Vertical::center }; }
    // Horizontally centred at the top.
    static constexpr Alignment top() { return { Horizontal::center, Vertical::top }; }

    friend constexpr bool operator==(const Alignment &, const Alignment &) = default;
};

// `salientRect` is normalized to the image (both axes 0...1, origin at the lower-left corner).
// Without a rectangle the default comes back unchanged; otherwise each axis follows where the
// rectangle's centre lies: within the outer 35 % of the image it aligns to that edge.
Alignment alignment(const std::optional<Rect> &salientRect, Alignment defaultAlignment);

} // namespace tessaly::SalientCrop
