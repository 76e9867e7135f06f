#pragma once

#include "Platform/Cloud/CloudRecord.h"

#include <QString>

namespace tessaly {

// An asset a back-end handed over, before the library stores it. Blocking (reads the file);
// any thread.
class DownloadedAsset {
public:
    // Whether the asset's file holds the bytes its digest names. Only a regular file is read,
    // and without blocking: the back-end's folder may hold anything under an asset's name. A
    // mismatch is logged, naming `destination` (the library file it was fetched for); the asset
    // then counts as missing, and a later fetch of it tries again. An asset without a digest
    // passes.
    static bool matchesDigest(const CloudAsset &asset, const QString &destination);
};

} // namespace tessaly
