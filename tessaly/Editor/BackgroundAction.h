#pragma once

namespace tessaly {

// What the image actions menu asks the editor to do with the background behind the subject.
enum class BackgroundAction { remove, blur };

} // namespace tessaly
