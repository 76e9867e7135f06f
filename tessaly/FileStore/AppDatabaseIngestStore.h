#pragma once

#include "tessaly/FileStore/IngestStore.h"

#include <functional>
#include <memory>

namespace tessaly {

// The part of the library store that the library database alone provides: row look-ups, the
// insert, the trash restore and the content replacement, with no loaded lists to patch. The
// library store, once it exists, takes its place; until then the batch upsert reports its rows to
// an optional hook.
class AppDatabaseIngestStore : public IngestStore {
public:
    explicit AppDatabaseIngestStore(std::shared_ptr<AppDatabase> database);

    // Called with the rows after each successful batch upsert.
    std::function<void(const std::vector<Screenshot> &)> onBatchUpserted;
    std::function<void(const QUuid &)> needsReindexHook;
    std::function<void(const QUuid &)> updatedHook;

    AppDatabase &database() override { return *m_database; }
    QCoro::Task<> restoreFromTrash(QUuid id) override;
    void replaceContent(SqlConnection &db, const ContentReplacement &replacement) override;
    QCoro::Task<> batchUpsert(std::vector<Screenshot> screenshots) override;
    QCoro::Task<std::optional<Screenshot>> screenshot(QUuid id) override;
    void mutateLoadedScreenshot(const QUuid &, const std::function<void(Screenshot &)> &) override { }
    std::function<void(const QUuid &)> onNeedsReindex() const override { return needsReindexHook; }
    std::function<void(const QUuid &)> onUpdated() const override { return updatedHook; }

private:
    std::shared_ptr<AppDatabase> m_database;
};

} // namespace tessaly
