#pragma once

namespace tessaly {

// Mirrors the photo library's authorisation status as the platform reports it. On Linux there
// is no photo library; the platform layer reports its own answer in these terms.
enum class PhotoLibraryAuthorizationState { notDetermined, denied, restricted, limited, authorized };

} // namespace tessaly
