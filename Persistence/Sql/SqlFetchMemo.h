#pragma once

#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlRegion.h"

#include <QHash>
#include <QString>

#include <any>
#include <utility>

namespace tessaly {

// Values an observation's fetch computes on the way, kept from one fetch to the next. An
// observation fetches again after a commit that touched anything it read, yet some of what its
// fetch computes may read much less than the whole: the feed window's count of matching rows
// reads a few columns of every live row, and renaming one screenshot changes none of them. A
// value computed through sqlReusedAcrossFetches() is kept with the region it read; a later fetch
// of the same observation takes it back instead of computing it again while no commit since it
// was computed has changed that region.
//
// The observation owns its memo and hands it to the connection while its fetch runs; the memo
// is used by one fetch at a time.
class SqlFetchMemo {
public:
    // Forgets the values whose reads the changes touched. Called before each fetch with
    // everything committed since the previous fetch began.
    void forget(const SqlRegion &changes);
    void forgetAll() { m_kept.clear(); }
    // Starts a fetch: nothing reused yet.
    void beginFetch() { m_reusedRegion = SqlRegion(); }
    // What the values reused by the current fetch read: a commit that touched it while the
    // fetch ran may have been in the fetch's snapshot without the reused values knowing.
    const SqlRegion &reusedRegion() const { return m_reusedRegion; }

    // The value kept under the key, or null.
    template<class T>
    const T *find(const QString &key, const SqlRegion **reads);
    template<class T>
    void keep(const QString &key, T value, SqlRegion reads);
    void noteReused(const SqlRegion &reads) { m_reusedRegion.unite(reads); }

private:
    struct Kept {
        std::any value;
        SqlRegion reads;
    };
    QHash<QString, Kept> m_kept;
    SqlRegion m_reusedRegion;
};

template<class T>
const T *SqlFetchMemo::find(const QString &key, const SqlRegion **reads)
{
    const auto found = m_kept.constFind(key);
    if (found == m_kept.cend())
        return nullptr;
    const T *value = std::any_cast<T>(&found->value);
    if (value)
        *reads = &found->reads;
    return value;
}

template<class T>
void SqlFetchMemo::keep(const QString &key, T value, SqlRegion reads)
{
    m_kept.insert(key, Kept { std::any(std::move(value)), std::move(reads) });
}

// f(db), or the value it gave in an earlier fetch of the same observation when no commit since
// has changed anything it read. The reads of f count as reads of the fetch either way, so a
// commit that changes them still makes the observation fetch again. Outside an observation's
// fetch, f(db). The key names the value within its observation's fetch.
template<class T, class F>
T sqlReusedAcrossFetches(SqlConnection &db, const QString &key, F f)
{
    SqlFetchMemo *memo = db.fetchMemo();
    if (!memo)
        return f(db);
    SqlRegion *outer = db.recordingReads();
    const SqlRegion *keptReads = nullptr;
    if (const T *kept = memo->find<T>(key, &keptReads)) {
        memo->noteReused(*keptReads);
        if (outer)
            outer->unite(*keptReads);
        return *kept;
    }
    SqlRegion reads;
    db.startRecordingReads(&reads);
    std::optional<T> value;
    try {
        value.emplace(f(db));
    } catch (...) {
        db.startRecordingReads(outer);
        throw;
    }
    db.startRecordingReads(outer);
    if (outer)
        outer->unite(reads);
    memo->keep(key, *value, std::move(reads));
    return std::move(*value);
}

} // namespace tessaly
