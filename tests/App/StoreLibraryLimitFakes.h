#pragma once

// Helpers of the library limit tests: a library of numbered screenshots (older with a smaller
// number), a recording cloud hand-off and a gate that holds a coroutine until the test opens it.

#include "StoreTestSupport.h"
#include "tessaly/Store/StoreSharedResult.h"

#include <QtEndian>

#include <optional>
#include <vector>

namespace tessaly::test {

// Screenshot number n: created n minutes after a fixed start, with a digest of its own.
inline Screenshot limitScreenshot(int n)
{
    Screenshot s = sampleScreenshot(n);
    QByteArray digest(32, '\0');
    qToBigEndian<quint32>(quint32(n), digest.data());
    s.sha256 = digest;
    s.sourceLocalId = QStringLiteral("limit-%1").arg(n);
    return s;
}

enum class Kind { live, privateRow, trashed };

// Inserts screenshots first..last (inclusive) of one kind in one write; returns them.
inline std::vector<Screenshot> insertRange(StoreFixture &f, int first, int last, Kind kind = Kind::live)
{
    std::vector<Screenshot> rows;
    for (int n = first; n <= last; ++n) {
        Screenshot s = limitScreenshot(n);
        s.isPrivate = kind == Kind::privateRow;
        if (kind == Kind::trashed)
            s.trashedAt = s.createdAt.addDays(1);
        rows.push_back(s);
    }
    f.write([rows](SqlConnection &c) {
        for (const auto &s : rows)
            ScreenshotRow::insert(c, s);
    });
    return rows;
}

inline int64_t liveCount(StoreFixture &f)
{
    return f.count(
        QStringLiteral("SELECT COUNT(*) FROM screenshot WHERE trashedAt IS NULL AND isPrivate = 0"));
}

// Holds the coroutines that await it until open() is called.
class Gate {
public:
    void open() { m_slot.complete(true); }
    QCoro::Task<> pass()
    {
        auto slot = m_slot;
        co_await slot;
    }

private:
    StoreSharedResult<bool> m_slot = StoreSharedResult<bool>::make();
};

// The sync layer's side of the cloud hand-off: records every batch and, by default, every
// deletion; `shortfall` makes it record that many fewer per batch.
struct RecordingHandOff {
    std::vector<std::vector<QUuid>> batches;
    // Live rows in the database when each batch arrived.
    std::vector<int64_t> liveAtHandOff;
    // System-search deletions already made when each batch arrived.
    std::vector<qsizetype> indexDeletionsAtHandOff;
    int64_t shortfall = 0;
    Gate *gate = nullptr;

    void install(StoreFixture &f)
    {
        f.store->hooks.onDeletedBatch = [this, &f](std::vector<QUuid> ids) -> QCoro::Task<int64_t> {
            batches.push_back(ids);
            indexDeletionsAtHandOff.push_back(f.spotlight.deleted.size());
            auto read = f.db().dbWriter().read([](SqlConnection &c) {
                return c
                    .fetchOne<int64_t>(QStringLiteral(
                        "SELECT COUNT(*) FROM screenshot WHERE trashedAt IS NULL AND isPrivate = 0"))
                    .value_or(-1);
            });
            liveAtHandOff.push_back(co_await read);
            if (gate) {
                auto passing = gate->pass();
                co_await passing;
            }
            co_return int64_t(ids.size()) - shortfall;
        };
    }
    std::vector<QUuid> allIds() const
    {
        std::vector<QUuid> all;
        for (const auto &batch : batches)
            all.insert(all.end(), batch.begin(), batch.end());
        return all;
    }
};

inline std::vector<QUuid> idsOfRange(int first, int last)
{
    std::vector<QUuid> ids;
    for (int n = first; n <= last; ++n)
        ids.push_back(limitScreenshot(n).id());
    return ids;
}

} // namespace tessaly::test
