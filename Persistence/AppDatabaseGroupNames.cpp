// AppDatabase's generated names of screenshot stacks (table "screenshot_group").

#include "Core/DateText.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotGroupName.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/SqlChunks.h"

namespace tessaly {

QCoro::Task<QHash<QString, QString>> AppDatabase::groupNames(std::vector<QString> groupKeys)
{
    if (groupKeys.empty())
        co_return {};
    auto task = m_dbWriter->read([keys = std::move(groupKeys)](SqlConnection &db) {
        QHash<QString, QString> names;
        forEachSqlChunk(keys, [&](std::span<const QString> chunk) {
            SqlStatement rows
                = db.prepare(QStringLiteral("SELECT * FROM screenshot_group WHERE groupKey IN (")
                    + SqlStatement::placeholders(int(chunk.size())) + QStringLiteral(")"));
            rows.bindRange(1, chunk);
            while (rows.step()) {
                ScreenshotGroupName group = ScreenshotGroupName::fromRow(rows);
                names.insert(group.groupKey, group.name);
            }
        });
        return names;
    });
    co_return co_await task;
}

QCoro::Task<> AppDatabase::upsertGroupName(QString groupKey, QString name)
{
    const ScreenshotGroupName group(std::move(groupKey), std::move(name), m_clock.now());
    auto task = m_dbWriter->write([group](SqlConnection &db) {
        db.execute(QStringLiteral("INSERT INTO screenshot_group (groupKey, name, updatedAt) VALUES (?, ?, ?) "
                                  "ON CONFLICT(groupKey) DO UPDATE SET name = excluded.name, "
                                  "updatedAt = excluded.updatedAt"),
            group.groupKey, group.name, databaseDateText(group.updatedAt));
        // Ties at the limit keep any of the tied rows.
        db.execute(QStringLiteral("DELETE FROM screenshot_group WHERE groupKey NOT IN ( SELECT groupKey FROM "
                                  "screenshot_group ORDER BY updatedAt DESC LIMIT ? )"),
            groupNameLimit);
    });
    co_await task;
}

} // namespace tessaly
