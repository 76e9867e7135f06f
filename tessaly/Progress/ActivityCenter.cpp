/*
 * Keeps progress figures pushed in by producers and derives from them what the interface shows.
 * Text recognition counts are stored raw and cut to the library limit when read, so a changed
 * limit takes effect without a new report. All changes to the raw counts pass through
 * setIndexFigures(), which emits a single signal for the three values. Downloads are tracked
 * twice, as a set of ids for the totals and as one flag object for a single screenshot.
 */
#include "tessaly/Progress/ActivityCenter.h"

#include "tessaly/App/AppSettings.h"
#include "tessaly/Progress/DownloadFlag.h"

#include <QCoreApplication>

#include <algorithm>

namespace tessaly {

ActivityCenter::ActivityCenter(AppSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    // The limited figures follow the limit the user confirms or changes.
    AppSettings &source = m_settings ? *m_settings : AppSettings::shared();
    // The limit is applied on reading, so a change to it alters the derived figures although no
    // stored count moves. Listeners have to be told here.
    connect(&source, &AppSettings::libraryCapChanged, this, &ActivityCenter::indexCountsChanged);
    connect(&source, &AppSettings::libraryCapConfirmedChanged, this, &ActivityCenter::indexCountsChanged);
}

ActivityCenter::~ActivityCenter() = default;

ActivityCenter &ActivityCenter::shared()
{
    // Allocated and never deleted, so no destructor runs during static teardown at exit.
    static ActivityCenter *instance = new ActivityCenter;
    return *instance;
}

// A cap counts once it is both set and confirmed. Small caps are raised: 50 gives 200, while 500
// stays 500.
std::optional<int64_t> ActivityCenter::effectiveLibraryLimit() const
{
    const AppSettings &settings = m_settings ? *m_settings : AppSettings::shared();
    if (!settings.libraryCapConfirmed() || !settings.libraryCap())
        return std::nullopt;
    return std::max<int64_t>(*settings.libraryCap(), 200);
}

int64_t ActivityCenter::ocrTotal() const
{
    return std::min(m_rawOCRTotal, effectiveLibraryLimit().value_or(m_rawOCRTotal));
}

// Cut by the same limit as the total, so completed cannot exceed it. With 1000 found, 600 done and
// a limit of 500, both figures are 500, nothing remains, and indexing counts as finished.
int64_t ActivityCenter::ocrCompleted() const
{
    return std::min({ m_rawOCRCompleted, m_rawOCRTotal, effectiveLibraryLimit().value_or(m_rawOCRTotal) });
}

int64_t ActivityCenter::ocrRemaining() const
{
    return std::max<int64_t>(0, ocrTotal() - ocrCompleted());
}

// The order of the checks is the priority: pending uploads hide downloads, and downloads hide
// indexing. Indexing is reported while some of the limited total remains.
std::optional<ActivityCenter::SyncPhase> ActivityCenter::currentPhase() const
{
    if (m_syncProgress.pending > 0)
        return SyncPhase { SyncPhase::Kind::uploading, m_syncProgress.pending, 0 };
    if (!m_downloadingOriginalIDs.isEmpty())
        return SyncPhase { SyncPhase::Kind::downloading, m_downloadingOriginalIDs.size(), 0 };
    if (ocrRemaining() == 0)
        return std::nullopt;
    return SyncPhase { SyncPhase::Kind::indexing, ocrCompleted(), ocrTotal() };
}

// All running downloads are folded into one operation with a fixed identifier, so the entry keeps
// its identity while the number in its label changes.
std::vector<ActivityOp> ActivityCenter::activeOperations() const
{
    const qsizetype n = m_downloadingOriginalIDs.size();
    if (n == 0)
        return {};
    const QString label = n == 1
        ? QCoreApplication::translate("ActivityCenter", "Downloading original")
        : QCoreApplication::translate("ActivityCenter", "Downloading %1 originals").arg(n);
    return { ActivityOp {
        QStringLiteral("download"), ActivityOp::Kind::download, label, SymbolIcon::captureFull } };
}

void ActivityCenter::beginOriginalDownload(const QUuid &id)
{
    m_downloadingOriginalIDs.insert(id);
    Q_EMIT downloadingOriginalIDsChanged();
    flag(id)->setDownloading(true);
}

void ActivityCenter::endOriginalDownload(const QUuid &id)
{
    m_downloadingOriginalIDs.remove(id);
    Q_EMIT downloadingOriginalIDsChanged();
    // Looks the flag up without creating one, unlike flag(). The object stays in the hash after
    // the download, so pointers handed out earlier remain valid and see the next download too.
    if (DownloadFlag *existing = m_downloadFlags.value(id))
        existing->setDownloading(false);
}

DownloadFlag *ActivityCenter::flag(const QUuid &id)
{
    // A reference into the hash: operator[] inserts a null entry for a new id, and the assignment
    // below fills it in place. The centre is the parent and deletes the flags.
    DownloadFlag *&entry = m_downloadFlags[id];
    if (!entry)
        entry = new DownloadFlag(this);
    return entry;
}

void ActivityCenter::setIndexFigures(int64_t total, int64_t completed, int64_t highWaterMark)
{
    if (total == m_rawOCRTotal && completed == m_rawOCRCompleted && highWaterMark == m_ocrTotalHighWaterMark)
        return;
    m_rawOCRTotal = total;
    m_rawOCRCompleted = completed;
    m_ocrTotalHighWaterMark = highWaterMark;
    Q_EMIT indexCountsChanged();
}

// Turns a report about the current queue into running totals. With a largest total of 100 and 40
// completed, a report of 5 done out of 30 means 70 have left the queue: completed becomes 75 of
// 100, leaving the 25 still open. Completed does not fall either, since the earlier figure is kept
// when larger, and negative input counts as zero.
void ActivityCenter::updateIndexCounts(int64_t done, int64_t total)
{
    const int64_t d = std::max<int64_t>(done, 0);
    const int64_t t = std::max<int64_t>(total, 0);
    const int64_t high = std::max({ m_ocrTotalHighWaterMark, m_rawOCRTotal, t });
    // A queue that shrank below the largest total seen finished the difference.
    const int64_t completed = std::min(high, std::max(m_rawOCRCompleted, d + std::max<int64_t>(0, high - t)));
    setIndexFigures(high, completed, high);
}

// Adds to the completed figure without touching the total. A negative count adds nothing, and the
// sum stops at the raw total, so calls before the first total have no effect.
void ActivityCenter::indexCompleted(int64_t count)
{
    setIndexFigures(m_rawOCRTotal, std::min(m_rawOCRCompleted + std::max<int64_t>(0, count), m_rawOCRTotal),
        m_ocrTotalHighWaterMark);
}

// Clears the largest total as well; otherwise the next, smaller report would count the difference
// as finished work.
void ActivityCenter::resetIndexing()
{
    setIndexFigures(0, 0, 0);
}

void ActivityCenter::updateSync(SyncProgress progress)
{
    if (progress == m_syncProgress)
        return;
    m_syncProgress = progress;
    Q_EMIT syncProgressChanged();
}

void ActivityCenter::updateOriginalsCacheBytes(int64_t bytes)
{
    if (bytes == m_originalsCacheBytes)
        return;
    m_originalsCacheBytes = bytes;
    Q_EMIT originalsCacheBytesChanged();
}

// Date and reason are compared and signalled separately, so a new reason for an unchanged date
// emits one signal. The date is stored first, so listeners to the reason already read the matching
// date.
void ActivityCenter::updateNextRetryAt(std::optional<QDateTime> next, std::optional<SyncPauseReason> reason)
{
    if (next != m_nextRetryAt) {
        m_nextRetryAt = next;
        Q_EMIT nextRetryAtChanged();
    }
    // A report without a date clears the reason, whatever reason it carries.
    const std::optional<SyncPauseReason> newReason = next ? reason : std::nullopt;
    if (newReason != m_pauseReason) {
        m_pauseReason = newReason;
        Q_EMIT pauseReasonChanged();
    }
}

void ActivityCenter::beginCloudPhotosDownload()
{
    ++m_cloudPhotosDownloadingCount;
    Q_EMIT cloudPhotosDownloadingCountChanged();
}

void ActivityCenter::endCloudPhotosDownload()
{
    // An end without a matching begin stays at zero and emits nothing.
    const int64_t count = std::max<int64_t>(0, m_cloudPhotosDownloadingCount - 1);
    if (count == m_cloudPhotosDownloadingCount)
        return;
    m_cloudPhotosDownloadingCount = count;
    Q_EMIT cloudPhotosDownloadingCountChanged();
}

void ActivityCenter::setSearchActive(bool active)
{
    if (active == m_isSearchActive)
        return;
    m_isSearchActive = active;
    Q_EMIT isSearchActiveChanged();
}

} // namespace tessaly
