#pragma once

#include "Platform/Cloud/CloudError.h"

#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace tessaly {

// Any error the sync engines meet, as one value: a cloud call's error (in the cloud's own domain
// or in a transport domain), the cancellation of a task, or anything else that was thrown (a
// database error, a file error). Copied freely.
struct SyncError {
    std::optional<CloudError> cloud;
    bool cancelled = false;
    std::exception_ptr thrown;

    static SyncError fromCloud(CloudError error)
    {
        SyncError e;
        e.cloud = std::move(error);
        return e;
    }
    static SyncError cancellation()
    {
        SyncError e;
        e.cancelled = true;
        return e;
    }
    static SyncError fromException(std::exception_ptr error)
    {
        SyncError e;
        e.thrown = std::move(error);
        return e;
    }
    // The cloud error in the cloud's own domain, when it is one.
    const CloudError *cloudKitError() const
    {
        return cloud && cloud->domain == cloudErrorDomain() ? &*cloud : nullptr;
    }
    // The error as the classification reads it: a thrown SyncException gives the error it
    // carries, a thrown CancellationError gives a cancellation; any other value is itself.
    // Errors travel through tasks as exceptions, so one may arrive wrapped.
    SyncError resolved() const;
    // A one-line description for logs: the cloud error's, "cancelled", or what() of the thrown.
    QString description() const;
};

} // namespace tessaly
