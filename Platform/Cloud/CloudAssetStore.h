#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudRecord.h"

#include <QByteArray>
#include <QString>

#include <qcorotask.h>

namespace tessaly {

// Content-addressed file storage of one account: a file is stored once per owner under its
// SHA-256, so storing the same bytes twice costs nothing, and whether another user holds the
// same bytes is never revealed. Back-ends use it for the assets of saved records; callers above
// the cloud layer see only CloudAsset values.
class CloudAssetStore {
public:
    virtual ~CloudAssetStore() = default;

    // Copies the file in (off the calling thread). Files over the size cap answer limitExceeded
    // (27); an unreadable file assetFileNotFound (16); a file that changed while it was read
    // assetFileModified (17).
    virtual QCoro::Task<CloudResult<CloudAsset>> put(QString filePath) = 0;
    // The stored file of a digest, read-only, as a CloudAsset with its filePath; assetNotAvailable
    // (35) when this owner has no such asset, or when the stored bytes no longer match the digest.
    virtual QCoro::Task<CloudResult<CloudAsset>> open(QByteArray sha256) = 0;
};

} // namespace tessaly
