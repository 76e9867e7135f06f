#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace tessaly {

// What wiping the library asks of the services around the library store. Each is a narrow
// control shaped by the wipe; the real services implement it once they exist and the
// composition root hands them over. A control that is not handed over is not wired: the wipe
// skips its step, and a skipped step never fails the wipe.

// The private-database sync engine.
class SyncEngineControl {
public:
    virtual ~SyncEngineControl() = default;
    // Tears the engine down (pending state saved or discarded, tasks cancelled).
    virtual void stop() = 0;
    // Stops the engine, forgets its saved state and pending deletes, and starts again. Throws.
    virtual QCoro::Task<> resetSyncState() = 0;
    // Starts the engine. Throws.
    virtual QCoro::Task<> start() = 0;
};

// The shared-database sync engine.
class SharedSyncEngineControl {
public:
    virtual ~SharedSyncEngineControl() = default;
    // Stops the engine and saves its pending state.
    virtual void stop() = 0;
    // Forgets the engine's saved state and share permissions.
    virtual void resetState() = 0;
    // Creates the engine from its saved state and fetches; no failure reaches the caller.
    virtual QCoro::Task<> start() = 0;
};

// The import coordinator of the screenshot sources.
class ImportCoordinatorControl {
public:
    virtual ~ImportCoordinatorControl() = default;
    // Stops and drops the running source and waits for its library-limit eviction to end.
    virtual QCoro::Task<> stop() = 0;
    // Starts (or joins) a restart of the source and waits for it.
    virtual QCoro::Task<> requestRestart() = 0;
};

// The background indexer.
class VisionIndexerControl {
public:
    virtual ~VisionIndexerControl() = default;
    // Cancels the consumer and the observers and drops queued work.
    virtual void stop() = 0;
    // Makes queued work stale and empties the priority list.
    virtual void invalidateQueuedWork() = 0;
    // Launches the consumer and the observers.
    virtual void start() = 0;
};

// Everything else the wipe clears besides the library's rows and files. Each member may be
// null (not wired).
struct LibraryWipeServices {
    // Removes the rotating sync log files.
    class SyncLogFiles {
    public:
        virtual ~SyncLogFiles() = default;
        virtual void clearLogFiles() = 0;
    };
    // Deletes the widget's snapshot folder and its shared settings.
    class WidgetSnapshot {
    public:
        virtual ~WidgetSnapshot() = default;
        virtual void wipe() = 0;
    };
    // Deletes every item of the shared inbox. Throws on a file error.
    class SharedInbox {
    public:
        virtual ~SharedInbox() = default;
        virtual void purge() = 0;
    };
    // Removes the program's delivered and pending desktop notifications.
    class Notifications {
    public:
        virtual ~Notifications() = default;
        virtual void removeAllDeliveredAndPending() = 0;
    };
    // The program's own settings store ("user defaults"): removes every key it holds. Throws
    // when the store cannot be written.
    class SettingsDomain {
    public:
        virtual ~SettingsDomain() = default;
        virtual void removePersistentDomain() = 0;
    };
    // The cloud key-value store, as far as the wipe clears the library limit from it. Both
    // throw on a store error.
    class CloudKeys {
    public:
        virtual ~CloudKeys() = default;
        virtual void removeObject(const QString &key) = 0;
        virtual void synchronize() = 0;
    };

    SyncLogFiles *syncLogFiles = nullptr;
    WidgetSnapshot *widgetSnapshot = nullptr;
    SharedInbox *sharedInbox = nullptr;
    Notifications *notifications = nullptr;
    SettingsDomain *settingsDomain = nullptr;
    CloudKeys *cloudKeys = nullptr;
};

} // namespace tessaly
