#pragma once

namespace tessaly {

// Whether incoming image bytes are the source's full original or a stand-in that a later
// download replaces.
enum class OriginalFidelity { original, placeholder };

} // namespace tessaly
