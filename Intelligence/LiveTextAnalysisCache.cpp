/*
 * Keeps finished analyses in a QCache under a key made of id and edit time, giving each entry the
 * same cost so that the cost limit acts as a count limit. A sixth entry pushes out the least
 * recently used one, and a lookup counts as use.
 */
#include "Intelligence/LiveTextAnalysisCache.h"

#include "Core/Uuid.h"

#include <QCoreApplication>
#include <QLocale>
#include <QThread>

namespace tessaly {

namespace {
void assertMainThread()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}
} // namespace

LiveTextAnalysisCache::LiveTextAnalysisCache()
    : m_cache(totalCostLimit)
{
    // The count limit and the cost limit agree: five entries of the fixed cost fill the cache.
    static_assert(totalCostLimit / entryCost == countLimit);
}

LiveTextAnalysisCache &LiveTextAnalysisCache::shared()
{
    static LiveTextAnalysisCache instance;
    return instance;
}

QString LiveTextAnalysisCache::key(const QUuid &id, const std::optional<QDateTime> &editedAt)
{
    // Milliseconds become seconds: 1500 gives "1.5", while 2000 gives "2" and needs the ".0" added
    // below.
    const double seconds = editedAt ? double(editedAt->toMSecsSinceEpoch()) / 1000.0 : 0.0;
    QString number = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    if (!number.contains(u'.'))
        number += QStringLiteral(".0");
    return uuidText(id) + u'-' + number;
}

std::shared_ptr<const LiveTextAnalysis> LiveTextAnalysisCache::object(const QString &key) const
{
    assertMainThread();
    const auto *found = m_cache.object(key);
    return found ? *found : nullptr;
}

void LiveTextAnalysisCache::setObject(const QString &key, std::shared_ptr<const LiveTextAnalysis> analysis)
{
    assertMainThread();
    // QCache takes ownership of the holder and deletes it on eviction or when the key is inserted
    // again.
    m_cache.insert(key, new std::shared_ptr<const LiveTextAnalysis>(std::move(analysis)), entryCost);
}

} // namespace tessaly
