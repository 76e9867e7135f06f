#pragma once

#include "VisionTypes/Screenshot.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

class AppDatabase;

// What the file store's ingest needs of the library store: its database, the trash restore,
// the content replacement of a known row, the batch upsert of a new row, the single-row read and
// the patching of loaded copies. The library store implements it.
//
// Every method is called on the library store's thread (the thread that runs the ingest), never
// on a database thread. The asynchronous ones throw the database's SqlError unchanged. The file
// store holds the store through a QPointer on lifetimeObject() across every wait and stops
// calling it once that object is gone; it keeps the database alive by its shared handle.
class IngestStore {
public:
    // The new values of a row that receives new content in place.
    struct ContentReplacement {
        QUuid id;
        QByteArray sha256;
        int64_t width = 0;
        int64_t height = 0;
        QString originalPath;
        std::optional<QString> thumbnailPath;
        std::optional<QString> hiThumbPath;
        QDateTime editedAt;
        Screenshot::SyncState syncState = Screenshot::SyncState::pending;
        std::optional<bool> originalIsPlaceholder;
    };

    virtual ~IngestStore() = default;

    virtual AppDatabase &database() = 0;
    virtual std::shared_ptr<AppDatabase> sharedDatabase() const = 0;
    // The QObject that lives exactly as long as this store.
    virtual QObject *lifetimeObject() = 0;
    // Takes the screenshot out of the Trash (telemetry source label "other").
    virtual QCoro::Task<> restoreFromTrash(QUuid id) = 0;
    // Commits the new content of a known row in one write transaction: the new content, a raised
    // content revision, cleared index results and sync flags (IngestStatements::replaceContent).
    // Throws SqlError (2067 when the digest is taken). Touches no loaded copy.
    virtual QCoro::Task<> commitContentReplacement(ContentReplacement replacement) = 0;
    // Writes the rows and merges them into the loaded lists. Throws SqlError.
    virtual QCoro::Task<> batchUpsert(std::vector<Screenshot> screenshots) = 0;
    // The row with the id, within the confirmed library limit; nothing when outside it, missing
    // or unreadable.
    virtual QCoro::Task<std::optional<Screenshot>> screenshot(QUuid id) = 0;
    // Applies the mutation to every loaded copy of the screenshot.
    virtual void mutateLoadedScreenshot(const QUuid &id, const std::function<void(Screenshot &)> &mutation)
        = 0;
    // The store's hooks; empty functions when unset.
    virtual std::function<void(const QUuid &)> onNeedsReindex() const = 0;
    virtual std::function<void(const QUuid &)> onUpdated() const = 0;
};

} // namespace tessaly
