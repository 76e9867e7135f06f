#pragma once

namespace tessaly {

// The desktop's light or dark preference, as the design tokens resolve their colours.
enum class ColorScheme { light, dark };

} // namespace tessaly
