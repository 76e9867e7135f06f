// The export run: the library's screenshots one after another into one archive, originals
// fetched from the cloud on the way, then the manifest.

#include "tessaly/Export/DataExportEntries.h"
#include "tessaly/Export/DataExportModel.h"
#include "tessaly/Export/ExportManifest.h"
#include "tessaly/Export/ZipArchiveWriter.h"

#include "Core/Clock.h"
#include "Core/ErrorDescription.h"
#include "Core/Logging.h"
#include "Core/PrivateFolder.h"
#include "Core/ThreadHop.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "tessaly/FileStore/DetachedTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <deque>

#include <stdexcept>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcDataExport, "dataExport")

namespace {

using Phase = DataExportModel::Phase;

// Both passes use this limit for misses in a row, never for the total. The main pass then turns
// fetching off, the recovery pass ends.
constexpr int cloudMissesBeforeStop = 3;

// A failure of the run with the text the user reads.
struct RunError : std::runtime_error {
    // The text is kept twice: `what()` holds the UTF-8 form for generic handlers, while run()
    // takes `text` for the log and the failed phase.
    explicit RunError(const QString &message)
        : std::runtime_error(message.toStdString())
        , text(message)
    {
    }
    QString text;
};

// What the run remembers of a screenshot once its entries are written. The recovery pass appends
// to `files`, and the manifest is built from these records at the end.
struct Written {
    Screenshot screenshot;
    std::vector<QString> files;
    bool hasRedactions = false;
};

// Keeps the newest earlier item of the private exports folder and removes the others; links are
// removed, never followed. What stands at this run's own name is not cleared away: the writer
// refuses to create its archive over anything.
void removeLeftoverExports(const QString &folder)
{
    // Hidden and System bring in dot files and broken links as well, which a plain listing would
    // leave lying in the folder.
    const QFileInfoList items = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    qsizetype newest = -1;
    QDateTime newestDate;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QDateTime modified = items[i].lastModified();
        // The first item is the candidate even without a valid date; after that only a valid,
        // strictly later date takes over. With dates none, 10:00, 09:00 the choice moves from item
        // 0 to item 1 and stays there. An empty folder leaves -1 and nothing is removed.
        if (newest < 0 || (modified.isValid() && (!newestDate.isValid() || modified > newestDate))) {
            newest = i;
            newestDate = modified;
        }
    }
    auto remove = [](const QFileInfo &item) {
        // isDir() follows links, so a link to a folder would count as a folder and
        // removeRecursively() would empty the place it points to. The isSymLink() test sends it to
        // QFile::remove(), which deletes just the link.
        if (item.isDir() && !item.isSymLink())
            QDir(item.filePath()).removeRecursively();
        else
            QFile::remove(item.filePath());
    };
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i != newest)
            remove(items[i]);
    }
}

// Screenshots are made ready (local files looked up, annotations rendered) on this pool while the
// archive is written in order on another thread. A rendering takes tens of milliseconds, copying
// a file far less: rendering ahead on several threads keeps the writer busy.
QThreadPool &renderPool()
{
    // One pool for the whole process, built on first use. A machine with 8 threads gets 7 here,
    // leaving one for the writer; with a single thread max() keeps the pool from having none.
    static SizedThreadPool pool(std::max(1, QThread::idealThreadCount() - 1));
    return pool;
}

// At most this many screenshots are made ready ahead of the writer, which bounds the rendered
// images held at once to a few per screenshot in flight.
size_t readyAhead(size_t asked)
{
    // The result is at least 1, which mainPass() relies on: with 0 it would take the front of an
    // empty queue. A pool of 7 threads gives 14.
    return asked > 0 ? asked : size_t(renderPool().maxThreadCount()) * 2;
}

// A screenshot made ready for the writer: its local files and its prepared entries.
struct Prepared {
    DataExportEntries::Screen screen;
    std::vector<DataExportEntries::Entry> entries;
};

// Runs on a pool thread and owns its screenshot, so it shares nothing with the run. Without a
// local original, `screen.original` stays unset, and that is what makes exportOne() turn to the
// cloud or count the original as unavailable.
Prepared makeReady(Screenshot screenshot)
{
    Prepared item;
    DataExportEntries::Screen &screen = item.screen;
    screen.folder = DataExportEntries::folderName(screenshot);
    if (screenshot.originalPath) {
        const DataExportEntries::LocalFiles local
            = DataExportEntries::localOriginalFiles(*screenshot.originalPath);
        screen.original = local.original;
        screen.edited = local.edited;
    }
    // False only for an edited screenshot whose edited companion was not found locally.
    screen.isOriginal = !screenshot.editedAt || screen.edited;
    screen.hasRedactions = screenshot.hasRedactions();
    // Moved last, because the lines above still read the screenshot, and before the entries are
    // prepared, because these are made from the complete `screen`.
    screen.screenshot = std::move(screenshot);
    item.entries = DataExportEntries::prepareScreenshotEntries(screen);
    return item;
}

// The state of one run. Its coroutines change the members between awaits, while the lambdas handed
// to worker threads capture copies and the shared writer, never `this`. So no member needs a lock,
// as long as new worker code keeps to the same rule.
class ExportRun {
public:
    ExportRun(DataExportModel::Inputs inputs, std::function<void(const Phase &)> publish,
        CancellationToken cancellation)
        : m_in(std::move(inputs))
        , m_publish(std::move(publish))
        , m_cancellation(std::move(cancellation))
        , m_clock(m_in.clock ? *m_in.clock : Clock::system())
    {
    }

    QCoro::Task<Phase> run();

private:
    // Decides who may be fetched, and also who is noted for the recovery pass. A trashed or not
    // yet uploaded screenshot without a local original goes straight to the unavailable ones.
    static bool isEligible(const Screenshot &s)
    {
        return s.syncState == Screenshot::SyncState::uploaded && !s.trashedAt;
    }

    // Removes the unfinished archive now, on this thread, whoever else still holds the writer.
    void discardArchive()
    {
        // There is no writer yet when the run ends in prepare(), while reading the library or
        // while opening the archive.
        if (m_writer)
            m_writer->abandon();
        m_writer.reset();
    }

    QCoro::Task<> prepare();
    QCoro::Task<> mainPass(std::vector<Screenshot> screenshots);
    QCoro::Task<> exportOne(Prepared item, int64_t index);
    QCoro::Task<> recoveryPass();
    QCoro::Task<> writeManifest(int64_t viewOnlyNotExported);

    DataExportModel::Inputs m_in;
    std::function<void(const Phase &)> m_publish;
    CancellationToken m_cancellation;
    // Declared after `m_in` because its initializer reads `m_in.clock`, and members are
    // initialized in order of declaration.
    Clock &m_clock;
    QString m_archive;
    std::shared_ptr<ZipArchiveWriter> m_writer;
    int64_t m_total = 0;
    // In the order of the selection, one record per screenshot, so a screenshot's index is also
    // its position here.
    std::vector<Written> m_results;
    // Ids of screenshots whose original is not in the archive. exportOne() adds them,
    // recoveryPass() takes out those it gets after all, and the size is the count given to the
    // user and the manifest.
    QSet<QUuid> m_unavailable;
    // Positions in `m_results` of the eligible screenshots still lacking their original.
    std::vector<size_t> m_recovery;
    int m_cloudMisses = 0;
    // Never switched back on in a run; it is also the condition for the recovery pass.
    bool m_cloudFetchOff = false;
    int64_t m_trashed = 0;
};

QCoro::Task<> ExportRun::prepare()
{
    const QString folder = m_in.exportsFolder;
    m_archive = QDir(folder).filePath(ExportManifest::archiveFileName(m_clock.now()));
    if (folder.isEmpty())
        throw RunError(QObject::tr("No folder for exports"));
    // The folder is made and swept on a worker: the file system may be slow (a network home).
    QFuture<std::optional<QString>> sweeping
        = runDetached(TaskPriority::utility, [folder]() -> std::optional<QString> {
              if (auto made = PrivateFolder::ensure(folder); !made.ok())
                  return made.error().message;
              // Swept before the writer opens its file. Later, the new archive would itself be the
              // newest item and the previous export would be deleted.
              removeLeftoverExports(folder);
              return std::nullopt;
          });
    // The worker hands its failure back as a value; it becomes an exception here, on the run's
    // side, where run() turns it into the failed phase.
    if (const std::optional<QString> refused = co_await sweeping)
        throw RunError(*refused);
    m_cancellation.throwIfCancelled();
}

// Goes through the steps strictly in order, and every exception from them ends in one of the
// handlers below, so the caller gets a final phase whatever happens.
QCoro::Task<Phase> ExportRun::run()
{
    try {
        QCoro::Task<> preparing = prepare();
        co_await std::move(preparing);
        QCoro::Task<DataExportSelection> reading = m_in.exportableScreenshots();
        DataExportSelection selection = co_await std::move(reading);
        auto make = m_in.makeWriter;
        // Opening the archive touches the disk, so it happens on a worker. The writer is shared
        // because each later writing job holds it too.
        QFuture<std::shared_ptr<ZipArchiveWriter>> opening
            = runDetached(TaskPriority::utility, [make, archive = m_archive] {
                  return std::shared_ptr<ZipArchiveWriter>(
                      make ? make(archive) : std::make_unique<ZipArchiveWriter>(archive));
              });
        m_writer = co_await opening;
        m_total = int64_t(selection.screenshots.size());
        const int64_t viewOnly = selection.viewOnlyNotExportedCount;
        QCoro::Task<> exporting = mainPass(std::move(selection.screenshots));
        co_await std::move(exporting);
        // mainPass() checks only before each screenshot. This catches a cancel that came during
        // the last one, and the case of an empty library, where the loop never runs.
        m_cancellation.throwIfCancelled();
        // Needed only when fetching was turned off, as screenshots after that point were never
        // tried. With scattered misses, such as two and then a success, each one has had its
        // attempt and the pass is skipped.
        if (m_cloudFetchOff && !m_recovery.empty() && m_in.syncEngine) {
            QCoro::Task<> recovering = recoveryPass();
            co_await std::move(recovering);
        }
        // The last check: neither run() nor writeManifest() looks at the token again, so a cancel
        // that arrives later still ends in `completed`.
        m_cancellation.throwIfCancelled();
        QCoro::Task<> finishing = writeManifest(viewOnly);
        co_await std::move(finishing);
        qCInfo(lcDataExport).noquote() << "performExport: wrote" << m_total << "screenshots,"
                                       << m_unavailable.size() << "without their original";
        co_return Phase::completed(m_archive, int64_t(m_unavailable.size()));
    } catch (const CancellationError &) {
        // A plain call, since co_await is not allowed inside a handler; the removal is finished
        // before the phase is returned.
        discardArchive();
        qCInfo(lcDataExport) << "performExport: cancelled";
        co_return Phase::cancelled();
    } catch (const ZipArchiveWriter::WriteError &error) {
        discardArchive();
        qCWarning(lcDataExport).noquote() << "performExport: failed:" << error.message();
        co_return Phase::failed(error.message());
    } catch (const RunError &error) {
        discardArchive();
        qCWarning(lcDataExport).noquote() << "performExport: failed:" << error.text;
        co_return Phase::failed(error.text);
    } catch (...) {
        discardArchive();
        const QString message = describeError(std::current_exception());
        qCWarning(lcDataExport).noquote() << "performExport: failed:" << message;
        co_return Phase::failed(message);
    }
}

// Keeps a sliding window of screenshots being made ready and writes them one by one in library
// order.
QCoro::Task<> ExportRun::mainPass(std::vector<Screenshot> screenshots)
{
    m_results.reserve(screenshots.size());
    std::deque<QFuture<Prepared>> ahead;
    const size_t bound = readyAhead(m_in.readyAhead);
    size_t next = 0;
    for (size_t i = 0; i < screenshots.size(); ++i) {
        m_cancellation.throwIfCancelled();
        // Tops the window up. With a bound of 2, the first turn starts screenshots 0 and 1 and
        // takes 0; the second starts 2 and takes 1. The screenshots are moved out of the vector
        // here, so its elements must not be read afterwards.
        for (; next < screenshots.size() && ahead.size() < bound; ++next) {
            ahead.push_back(runDetached(
                renderPool(), TaskPriority::utility, [screenshot = std::move(screenshots[next])]() mutable {
                    return makeReady(std::move(screenshot));
                }));
        }
        // The front is always screenshot `i`, whichever rendering finishes first, and this keeps
        // the archive's order independent of the window size.
        QFuture<Prepared> preparing = std::move(ahead.front());
        ahead.pop_front();
        Prepared item = co_await preparing;
        QCoro::Task<> step = exportOne(std::move(item), int64_t(i));
        co_await std::move(step);
    }
}

// Completes one prepared screenshot: fetches a missing original, writes the entries and records
// the result. It must add exactly one record per call, in index order, or the positions in
// `m_recovery` would point at the wrong screenshots.
QCoro::Task<> ExportRun::exportOne(Prepared item, int64_t index)
{
    DataExportEntries::Screen &screen = item.screen;
    const bool eligible = isEligible(screen.screenshot);
    if (!screen.original && m_in.syncEngine && eligible && !m_cloudFetchOff) {
        m_publish(Phase::exporting(index, m_total, true));
        QCoro::Task<std::optional<QString>> fetching
            = m_in.syncEngine->fetchOriginalIfNeeded(screen.screenshot);
        // What the engine hands back is taken, the edited companion too (it serves a missing
        // original with the companion beside it): a file is never a miss.
        screen.original = co_await std::move(fetching);
        if (screen.original) {
            m_cloudMisses = 0;
            // The entries made ahead were prepared without an original, so they are made again
            // from the completed `screen`.
            QFuture<std::vector<DataExportEntries::Entry>> preparing
                = runDetached(renderPool(), TaskPriority::utility,
                    [screen] { return DataExportEntries::prepareScreenshotEntries(screen); });
            item.entries = co_await preparing;
        } else if (++m_cloudMisses >= cloudMissesBeforeStop) {
            qCInfo(lcDataExport)
                << "performExport: 3 consecutive cloud fetch failures, disabling cloud fetch for the "
                   "rest of this export";
            m_cloudFetchOff = true;
        }
    }
    if (!screen.original) {
        m_unavailable.insert(screen.screenshot.id());
        if (eligible)
            m_recovery.push_back(size_t(index));
    }
    m_publish(Phase::exporting(index, m_total, false));
    screen.now = m_clock.now();
    QFuture<std::vector<QString>> writing
        = runDetached(TaskPriority::utility, [writer = m_writer, screen, entries = std::move(item.entries)] {
              return DataExportEntries::writeEntries(screen, entries, *writer);
          });
    // Waiting here before the next screenshot starts keeps a single job at the writer at a time.
    std::vector<QString> files = co_await writing;
    if (screen.screenshot.trashedAt)
        ++m_trashed;
    // The screenshot is moved away here, so its trashed date is read before.
    m_results.push_back({ std::move(screen.screenshot), std::move(files), screen.hasRedactions });
    m_publish(Phase::exporting(index + 1, m_total, false));
}

// Gives the noted screenshots another try, with its own progress and its own count of misses.
QCoro::Task<> ExportRun::recoveryPass()
{
    const int64_t total = int64_t(m_recovery.size());
    m_publish(Phase::recoveringOriginals(0, total));
    int misses = 0;
    for (int64_t position = 0; position < total; ++position) {
        m_cancellation.throwIfCancelled();
        Written &item = m_results[m_recovery[size_t(position)]];
        QCoro::Task<std::optional<QString>> fetching
            = m_in.syncEngine->fetchOriginalIfNeeded(item.screenshot);
        const std::optional<QString> fetched = co_await std::move(fetching);
        if (!fetched) {
            m_publish(Phase::recoveringOriginals(position + 1, total));
            // Misses are counted after this test: the first two raise the count to 2 and the third
            // returns. That is no failure: the remaining originals stay unavailable and the
            // manifest is still written.
            if (misses >= cloudMissesBeforeStop - 1)
                co_return;
            ++misses;
            continue;
        }
        DataExportEntries::Screen screen;
        screen.screenshot = item.screenshot;
        screen.folder = DataExportEntries::folderName(item.screenshot);
        screen.original = fetched;
        screen.isOriginal = !item.screenshot.editedAt;
        screen.hasRedactions = item.hasRedactions;
        screen.now = m_clock.now();
        // Tells writeFetchedOriginal() whether the main pass already put the annotated image into
        // the archive.
        const bool annotatedWritten
            = std::find(item.files.begin(), item.files.end(), QStringLiteral("annotated.png"))
            != item.files.end();
        QFuture<std::vector<QString>> writing
            = runDetached(TaskPriority::utility, [writer = m_writer, screen, annotatedWritten] {
                  return DataExportEntries::writeFetchedOriginal(screen, *writer, annotatedWritten);
              });
        std::vector<QString> added = co_await writing;
        Written &after = m_results[m_recovery[size_t(position)]];
        // Appended to the earlier names, so that the manifest lists the files of both passes.
        after.files.insert(after.files.end(), added.begin(), added.end());
        m_unavailable.remove(after.screenshot.id());
        m_publish(Phase::recoveringOriginals(position + 1, total));
        misses = 0;
    }
}

// Comes last because the counts and file lists are final only after both passes. It moves the file
// lists out of `m_results`.
QCoro::Task<> ExportRun::writeManifest(int64_t viewOnlyNotExported)
{
    ExportManifest manifest;
    manifest.exportedAt = m_clock.now();
    manifest.appVersion = m_in.appVersion;
    manifest.buildNumber = m_in.buildNumber;
    manifest.deviceModel = m_in.deviceModel;
    manifest.osVersion = m_in.osVersion;
    manifest.screenshotCount = m_total;
    manifest.trashedCount = m_trashed;
    manifest.originalsUnavailableCount = int64_t(m_unavailable.size());
    manifest.viewOnlyNotExportedCount = viewOnlyNotExported;
    manifest.screenshots.reserve(m_results.size());
    for (Written &item : m_results) {
        const RedactionSafeScreenshotSnapshot snapshot(item.screenshot);
        manifest.screenshots.emplace_back(item.screenshot, snapshot, std::move(item.files));
    }
    // Copied before the manifest is moved into the lambda; the entry carries the same time as the
    // manifest's own export date.
    const QDateTime now = manifest.exportedAt;
    QFuture<void> finishing
        = runDetached(TaskPriority::utility, [writer = m_writer, manifest = std::move(manifest), now] {
              writer->addEntry(QStringLiteral("manifest.json"), manifest.encodedJSON(), now);
              writer->finish();
          });
    co_await finishing;
}

} // namespace

QCoro::Task<Phase> DataExportModel::performExport(
    Inputs inputs, std::function<void(const Phase &)> publish, CancellationToken cancellation)
{
    // Lives in this coroutine's frame until the awaited run has ended. Returning `run.run()`
    // without awaiting it would destroy the object while its coroutine still uses it.
    ExportRun run(std::move(inputs), std::move(publish), std::move(cancellation));
    QCoro::Task<Phase> running = run.run();
    co_return co_await std::move(running);
}

} // namespace tessaly
