#include "tessaly/Shell/WidgetSnapshotProducer.h"

#include "Core/Logging.h"
#include "Core/Sha256.h"
#include "Drawing/DisplayPicture.h"
#include "Drawing/PictureFormatHint.h"
#include "Persistence/Sql/SqlObservation.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "tessaly/Detail/SafeThumbnailBytes.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcWidget, "widget")

namespace {

const QDateTime &distantFuture()
{
    static const QDateTime date(QDate(4000, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// A stored thumbnail scaled down for the widget, as JPEG; none when it cannot be decoded.
std::optional<QByteArray> widgetPicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    PictureFormatHint::apply(reader);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(256);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return DisplayPicture::encodeJpeg(image, WidgetSnapshotProducer::thumbnailEdge, 82);
}

// What one write did: whether it succeeded (or was left, `skipped`, as a look for missing
// pictures found no more than the snapshot on disk has), how many pictures that should be there
// were not (a thumbnail the import has not finished writing yet) and how many were.
struct WriteOutcome {
    bool written = false;
    bool skipped = false;
    int missingPictures = 0;
    int pictures = 0;
};

// `picturesOnDisk`: when set, the snapshot on disk is this one's and has that many pictures;
// it is written again only with more.
WriteOutcome writeSnapshot(
    const std::vector<Screenshot> &rows, const WidgetSnapshot &snapshot, std::optional<int> picturesOnDisk)
{
    const WidgetSnapshotStore::Thumbnails thumbnails
        = WidgetSnapshotProducer::thumbnailsOf(rows, snapshot.recent);
    int expected = 0;
    for (const Screenshot &row : rows)
        expected += row.thumbnailPath && !row.annotationsUnreadable;
    const int found = int(thumbnails.size());
    const int missing = std::max(0, expected - found);
    if (picturesOnDisk && found <= *picturesOnDisk)
        return { false, true, missing, found };
    return { WidgetSnapshotStore::write(snapshot, thumbnails), false, missing, found };
}

} // namespace

WidgetSnapshotProducer::WidgetSnapshotProducer(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_debouncer(m_inputs.clock ? *m_inputs.clock : Clock::system(), quietPeriod,
          [this] { [[maybe_unused]] auto producing = produce(); })
{
}

WidgetSnapshotProducer::~WidgetSnapshotProducer() = default;

void WidgetSnapshotProducer::start()
{
    AppDatabase *database = m_inputs.database.get();
    if (!database)
        return;
    const auto failed
        = [](std::exception_ptr) { qCWarning(lcWidget) << "widget snapshot: observation failed"; };
    m_countsObservation = database->observeSourceCounts(
        m_inputs.libraryCap,
        [this](const AppDatabase::SourceCounts &counts) {
            const bool first = !m_counts;
            m_counts = counts;
            if (first) {
                [[maybe_unused]] auto producing = produce();
            } else {
                libraryChanged();
            }
        },
        failed);
    // The newest rows: an edit, a redaction or a new name among them changes the snapshot.
    m_windowObservation = database->observeWindow(
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, m_inputs.libraryCap,
        recentCount, [this](const AppDatabase::ScreenshotWindow &) { libraryChanged(); }, failed);
    if (m_inputs.countsPendingSync) {
        m_pendingObservation = database->observePendingUploadCount(
            [this](const int64_t &pending) {
                m_pendingSync = pending;
                libraryChanged();
            },
            failed);
    }
}

void WidgetSnapshotProducer::libraryChanged()
{
    // Before the first counts, the first snapshot is still to come anyway.
    if (m_counts)
        m_debouncer.trigger();
}

QCoro::Task<> WidgetSnapshotProducer::produce()
{
    if (m_producing) {
        m_produceAgain = true;
        co_return;
    }
    QPointer<WidgetSnapshotProducer> self(this);
    m_producing = true;
    do {
        m_produceAgain = false;
        QCoro::Task<> once = produceOnce();
        co_await std::move(once);
        if (!self)
            co_return;
    } while (m_produceAgain);
    m_producing = false;
}

QCoro::Task<> WidgetSnapshotProducer::produceOnce()
{
    QPointer<WidgetSnapshotProducer> self(this);
    std::shared_ptr<AppDatabase> database = m_inputs.database;
    std::vector<Screenshot> rows;
    try {
        QCoro::Task<std::vector<Screenshot>> reading
            = database->searchScreenshots(distantFuture(), std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, m_inputs.libraryCap, recentCount);
        rows = co_await std::move(reading);
    } catch (const std::exception &error) {
        qCWarning(lcWidget).noquote()
            << "widget snapshot: reading the newest screenshots failed:" << error.what();
        co_return;
    }
    if (!self)
        co_return;
    const QDateTime now = (m_inputs.clock ? m_inputs.clock : &Clock::system())->now();
    const WidgetSnapshot snapshot
        = snapshotOf(rows, m_counts.value_or(AppDatabase::SourceCounts {}), m_pendingSync, now);
    const size_t fingerprint = snapshot.contentFingerprint();
    // A look for missing pictures only: the same snapshot is written again when more of its
    // pictures are there now, not to rewrite the same files (which wakes every watcher of the
    // widget's folder) while they stay missing.
    const bool lookingForPictures = m_lookForPictures;
    m_lookForPictures = false;
    if (m_writtenFingerprint == fingerprint && !lookingForPictures) {
        Q_EMIT snapshotUnchanged();
        co_return;
    }
    const std::optional<int> picturesOnDisk
        = m_writtenFingerprint == fingerprint ? std::optional<int>(m_writtenPictures) : std::nullopt;
    QFuture<WriteOutcome> writing = QtConcurrent::run(
        [rows, snapshot, picturesOnDisk] { return writeSnapshot(rows, snapshot, picturesOnDisk); });
    const WriteOutcome outcome = co_await writing;
    if (!self)
        co_return;
    if (outcome.skipped) {
        qCDebug(lcWidget) << "widget snapshot: still" << outcome.missingPictures << "pictures missing";
        lookAgainForPictures(outcome.missingPictures);
        Q_EMIT snapshotUnchanged();
        co_return;
    }
    if (!outcome.written) {
        // The store left no snapshot behind; the next change tries again.
        m_writtenFingerprint.reset();
        qCWarning(lcWidget) << "widget snapshot: could not be written";
        co_return;
    }
    qCDebug(lcWidget) << "widget snapshot: written with" << snapshot.recent.size() << "recent";
    m_writtenFingerprint = fingerprint;
    m_writtenPictures = outcome.pictures;
    lookAgainForPictures(outcome.missingPictures);
    Q_EMIT snapshotWritten();
}

void WidgetSnapshotProducer::lookAgainForPictures(int missingPictures)
{
    if (missingPictures > 0 && m_pictureRetries < pictureRetries) {
        // A picture may still be on its way to the disk, with no change of the library to come:
        // look again after the quiet period, a few times at most.
        ++m_pictureRetries;
        m_lookForPictures = true;
        m_debouncer.trigger();
    } else if (missingPictures == 0) {
        m_pictureRetries = 0;
    }
}

WidgetSnapshot WidgetSnapshotProducer::snapshotOf(const std::vector<Screenshot> &rows,
    const AppDatabase::SourceCounts &counts, int64_t pendingSync, const QDateTime &now)
{
    WidgetSnapshot snapshot { now, 0, {}, {}, pendingSync, std::nullopt };
    for (const auto &[source, count] : counts) {
        snapshot.sourceCounts[toString(source)] += count;
        snapshot.totalCount += count;
    }
    for (const Screenshot &row : rows) {
        if (snapshot.recent.size() >= size_t(recentCount))
            break;
        // The name as others may read it: none that lies under a redaction.
        const RedactionSafeScreenshotSnapshot safe(row);
        snapshot.recent.push_back({ row.id(), thumbnailFileName(row), row.createdAt, toString(row.source),
            row.salientRect, safe.safeGeneratedName });
    }
    return snapshot;
}

WidgetSnapshotStore::Thumbnails WidgetSnapshotProducer::thumbnailsOf(
    const std::vector<Screenshot> &rows, const std::vector<WidgetShotRef> &refs)
{
    WidgetSnapshotStore::Thumbnails thumbnails;
    for (const WidgetShotRef &ref : refs) {
        const auto row
            = std::find_if(rows.begin(), rows.end(), [&](const Screenshot &s) { return s.id() == ref.id; });
        if (row == rows.end())
            continue;
        const std::optional<QByteArray> safe = safeThumbnailBytes(*row);
        const std::optional<QByteArray> picture = safe ? widgetPicture(*safe) : std::nullopt;
        if (picture)
            thumbnails.emplace_back(ref, *picture);
    }
    return thumbnails;
}

QString WidgetSnapshotProducer::thumbnailFileName(const Screenshot &row)
{
    const QString revision = RedactionSafeScreenshotSnapshot::revisionKey(
        row.id(), row.sha256, row.editedAt, row.contentRevision, row.annotations, row.annotationsUnreadable);
    const QByteArray digest = Sha256::hash(revision.toUtf8()).toHex().left(12);
    return row.id().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-') + QString::fromLatin1(digest)
        + QStringLiteral(".jpg");
}

} // namespace tessaly
