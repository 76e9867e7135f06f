// tessaly-sync-node: the library's real sync services without any window, driven line by line.
//
// It opens the library database of its HOME (XDG data folder), the cloud named on its command
// line (the container folder of --container, or the PostgreSQL server of --server host:port and
// --database, signed in as --account), and the private sync engine over both, exactly as the
// program builds them; then
// it reads one JSON command per line on stdin and answers one JSON line on stdout. Tests of what
// survives a crash run it as a child process and kill it with SIGKILL between commands.
//
//   {"cmd":"start"}                    starts the engine (waits for the start to finish)
//   {"cmd":"insert","count":3}         adds pending screenshot rows and enqueues them
//   {"cmd":"delete","ids":["..."]}     removes rows and hands their deletions over durably
//   {"cmd":"pause"} / {"cmd":"resume"} pauses or resumes uploads
//   {"cmd":"send"}                     sends now (clearing the back-off)
//   {"cmd":"state"}                    what is pending in the engine and held by its bulk lane,
//                                      and whether all of it is done ("idle", as wait-idle means)
//   {"cmd":"capture"}                  a new picture through the library's ingest (as an
//                                      imported screenshot arrives); answers its "id"
//   {"cmd":"import","folder":"..."}    every PNG of the folder through the library's ingest, a
//                                      few at a time; answers how many were "imported"
//   {"cmd":"count"}                    how many screenshots the library lists ("rows"), and how
//                                      many of them have their hi-thumb recorded ("hiThumbs")
//   {"cmd":"annotate","id":"...","strokes":[...]}   replaces the strokes (stored JSON form)
//   {"cmd":"annotate","id":"...","redact":[x,y,w,h]} one solid redaction over the rectangle
//   {"cmd":"trash"|"restore","id":"..."} / {"cmd":"empty-trash"}
//   {"cmd":"mark-private","id":"...","private":true}
//   {"cmd":"name","id":"...","name":"...","revision":n}   a generated name; the revision is
//                                      the row's content key when absent
//   {"cmd":"summary","id":"...","summary":"...","revision":n}  a summary; the revision is the
//                                      row's index content key (edits included) when absent
//   {"cmd":"offline"} / {"cmd":"online"} every container call fails / works again
//   {"cmd":"fetch"}                    one fetch pass now
//   {"cmd":"fetch-original","id":"..."} the original on demand, as opening the screenshot asks
//                                      for it; answers its "path", or an error without one
//   {"cmd":"wait-idle","timeoutMs":n}  sends until nothing is pending and no pass runs;
//                                      answers an error when that is not reached in time
//   {"cmd":"dump"}                     every library row (all columns) sorted by id, whether its
//                                      thumbnail, original and hi-thumb exist, where the two
//                                      pictures are ("thumbnailFile", "hiThumbFile"), and the
//                                      pending saves
//   {"cmd":"quit"}                     stops the engine and exits
//
// Every answer carries "ok"; a failed command answers {"ok":false,"error":"..."}.
//
// A kill point for the tests of what survives a crash: with TESSALY_SYNC_NODE_KILL_AT set, the
// node kills itself with SIGKILL as soon as it logs a line containing that text (the moment a
// test cannot hit from outside, such as an upload handed to the cloud but not yet answered, or
// a step of an annotation save: "picture staged", "pictures staged", "edit journalled",
// "pictures in place", "row committed", "edit settled", with the store's debug lines on).
//
// TESSALY_SYNC_NODE_STOP_AT (this node's, for the crash tests) stops the whole process (SIGSTOP)
// at a kill point, after the line "tessaly-sync-node: stopped at <point> <operation>" on stderr:
//   bulk-submitted   a bulk operation handed to the cloud, not yet applied
//   bulk-committed   a bulk operation applied and its result stored, not yet handed to the lane

#include "CloudConfig/CloudConfig.h"
#include "Core/ErrorDescription.h"
#include "Core/HeapRelease.h"
#include "Core/SettingsLock.h"
#include "Core/SystemClock.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerCloudService.h"
#include "Platform/Cloud/Postgres/PostgresCloudService.h"
#include "Drawing/Stroke.h"
#include "Persistence/ContentKeys.h"
#include "Sync/SyncEngine.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/SyncNode/OfflineSwitchCloudService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <sqlite3.h>

#include <chrono>
#include <deque>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace tessaly;

namespace {

void answer(const QJsonObject &reply)
{
    const QByteArray line = QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void fail(const QString &error)
{
    answer(QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("error"), error } });
}

struct Node {
    std::shared_ptr<AppDatabase> database;
    std::unique_ptr<CloudContainer> container;
    std::unique_ptr<CloudService> service;
    std::unique_ptr<OfflineSwitchCloudService> network;
    std::unique_ptr<FileStore> fileStore;
    std::unique_ptr<ScreenshotStore> store;
    std::unique_ptr<SyncEngine> engine;
    bool busy = false;
    bool inputEnded = false;
    QList<QByteArray> queued;
};

QCoro::Task<QJsonObject> insertRows(Node &node, int count)
{
    std::vector<Screenshot> shots;
    std::vector<QUuid> ids;
    QJsonArray names;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        Screenshot shot(QUuid::createUuid());
        shot.createdAt = now.addMSecs(-i);
        // Unique like a real digest (the library keeps one row per picture).
        shot.sha256 = shot.id().toRfc4122() + shot.id().toRfc4122();
        shot.width = 64;
        shot.height = 48;
        // Real files, so that the first save carries the original as the program's would.
        const QString file = shot.id().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv((i * 37) % 360, 200, 200));
        const QString original = AppFileLocations::originalsDirectory() + u'/' + file;
        const QString thumbnail = AppFileLocations::thumbsDirectory() + u'/' + file;
        if (!picture.save(original, "PNG") || !picture.scaled(32, 24).save(thumbnail, "PNG"))
            throw std::runtime_error("cannot write the screenshot's files");
        shot.originalPath = original;
        shot.thumbnailPath = thumbnail;
        shots.push_back(shot);
        ids.push_back(shot.id());
        names.append(SyncEngine::recordName(shot.id()));
    }
    auto write = node.database->dbWriter().write([shots](SqlConnection &db) {
        for (const Screenshot &shot : shots)
            ScreenshotRow::insert(db, shot);
    });
    co_await write;
    auto enqueued = node.engine->enqueuePriority(ids, false);
    co_await enqueued;
    co_return QJsonObject { { QStringLiteral("ok"), true }, { QStringLiteral("names"), names } };
}

QCoro::Task<QJsonObject> deleteRows(Node &node, QJsonArray names)
{
    std::vector<QUuid> ids;
    for (const QJsonValue &name : names)
        ids.push_back(QUuid::fromString(name.toString()));
    auto write = node.database->dbWriter().write([ids](SqlConnection &db) {
        for (const QUuid &id : ids)
            ScreenshotRow::deleteRow(db, id);
    });
    co_await write;
    auto handed = node.engine->enqueueDelete(ids);
    const int64_t count = co_await handed;
    co_return QJsonObject { { QStringLiteral("ok"), true }, { QStringLiteral("handedOver"), qint64(count) } };
}

QCoro::Task<QJsonObject> state(Node &node)
{
    auto snapshotting = node.engine->snapshot();
    const SyncEngine::Snapshot snapshot = co_await snapshotting;
    QJsonArray saves;
    QJsonArray deletes;
    for (const CloudPendingRecordZoneChange &change : snapshot.pendingRecordZoneChanges) {
        if (change.kind == CloudPendingRecordZoneChange::Kind::saveRecord)
            saves.append(change.recordID.recordName);
        else
            deletes.append(change.recordID.recordName);
    }
    QJsonArray pendingDeleteNames;
    for (const QString &name : snapshot.pendingDeleteNames)
        pendingDeleteNames.append(name);
    co_return QJsonObject { { QStringLiteral("ok"), true }, { QStringLiteral("engineRunning"), snapshot.engineRunning },
        { QStringLiteral("pendingSaves"), saves }, { QStringLiteral("pendingDeletes"), deletes },
        { QStringLiteral("pendingDeleteNames"), pendingDeleteNames },
        { QStringLiteral("consecutiveSendFailures"), snapshot.consecutiveSendFailures },
        { QStringLiteral("bulkLaneOwnedNames"), qint64(snapshot.bulkLaneOwnedNames) },
        { QStringLiteral("bulkLaneOperations"), qint64(snapshot.bulkLaneOperations) },
        { QStringLiteral("idle"), snapshot.idle() } };
}

QUuid idArgument(const QJsonObject &command)
{
    const QUuid id = QUuid::fromString(command.value(QStringLiteral("id")).toString());
    if (id.isNull())
        throw std::runtime_error("the command names no screenshot id");
    return id;
}

// A picture no other node makes: a random colour field with a random pattern on it.
QImage uniquePicture()
{
    QRandomGenerator *random = QRandomGenerator::global();
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor::fromRgb(random->generate() & 0xffffff));
    QPainter painter(&picture);
    for (int i = 0; i < 12; ++i) {
        painter.fillRect(random->bounded(300), random->bounded(180), 20, 20,
            QColor::fromRgb(random->generate() & 0xffffff));
    }
    return picture;
}

QCoro::Task<QJsonObject> capture(Node &node)
{
    const QImage picture = uniquePicture();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        throw std::runtime_error("cannot encode the picture");
    IngestedScreenshot item;
    item.localId = QStringLiteral("capture-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    item.createdAt = QDateTime::currentDateTimeUtc();
    item.imageData = png;
    item.sha256 = QCryptographicHash::hash(png, QCryptographicHash::Sha256);
    item.width = picture.width();
    item.height = picture.height();
    const QByteArray digest = item.sha256;
    auto ingesting = node.fileStore->ingest(std::move(item), Screenshot::Source::macos, *node.store);
    const FileStore::IngestOutcome outcome = co_await ingesting;
    if (outcome != FileStore::IngestOutcome::inserted)
        throw std::runtime_error("the ingest stored nothing new");
    auto reading = node.database->dbWriter().read(
        [digest](SqlConnection &db) { return FileStore::fetchScreenshot(digest, db); });
    const std::optional<Screenshot> row = co_await reading;
    if (!row)
        throw std::runtime_error("the ingested row is not in the library");
    co_return QJsonObject { { QStringLiteral("ok"), true }, { QStringLiteral("id"), SyncEngine::recordName(row->id()) } };
}

// The folder's PNG files as an import hands them over: their bytes unchanged, dated by the
// file. A few at a time, as the importer keeps the file store busy; the files after them are read
// and decoded on the pool meanwhile (decoding a large PNG takes longer than ingesting it), in the
// folder's order as before.
QCoro::Task<QJsonObject> importFolder(Node &node, const QJsonObject &command)
{
    const QDir folder(command.value(QStringLiteral("folder")).toString());
    if (command.value(QStringLiteral("folder")).toString().isEmpty() || !folder.exists())
        throw std::runtime_error("import wants an existing \"folder\"");
    const QFileInfoList files = folder.entryInfoList({ QStringLiteral("*.png") }, QDir::Files, QDir::Name);
    constexpr qsizetype inFlight = 4;
    // Decoded ahead of the ingest: enough to keep every core busy, few enough that the decoded
    // pictures waiting stay small; on a pool of its own, so that the file store's work never
    // queues behind the decoding (and the pool waits for the decodes still running should the
    // import fail).
    QThreadPool decoders;
    const qsizetype ahead = std::max<qsizetype>(inFlight, 2 * decoders.maxThreadCount());
    const auto decode = [](const QFileInfo &info) -> std::optional<IngestedScreenshot> {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        IngestedScreenshot item;
        item.localId = info.absoluteFilePath();
        item.createdAt = info.lastModified().toUTC();
        item.imageData = file.readAll();
        const QImage picture = QImage::fromData(item.imageData, "PNG");
        if (picture.isNull())
            return std::nullopt;
        item.decodedImage = picture;
        item.width = picture.width();
        item.height = picture.height();
        return item;
    };
    std::deque<QFuture<std::optional<IngestedScreenshot>>> decoding;
    qsizetype next = 0;
    const auto decodeAhead = [&] {
        while (next < files.size() && qsizetype(decoding.size()) < ahead)
            decoding.push_back(QtConcurrent::run(&decoders, decode, files[next++]));
    };
    int imported = 0;
    for (qsizetype first = 0; first < files.size(); first += inFlight) {
        decodeAhead();
        std::vector<QCoro::Task<FileStore::IngestOutcome>> ingesting;
        for (qsizetype i = first; i < std::min(files.size(), first + inFlight); ++i) {
            QFuture<std::optional<IngestedScreenshot>> decoded = std::move(decoding.front());
            decoding.pop_front();
            std::optional<IngestedScreenshot> item = co_await decoded;
            if (!item)
                throw std::runtime_error("a file of the folder cannot be read or is no PNG");
            ingesting.push_back(node.fileStore->ingest(std::move(*item), Screenshot::Source::macos, *node.store));
        }
        decodeAhead();
        for (auto &task : ingesting) {
            const FileStore::IngestOutcome outcome = co_await std::move(task);
            imported += outcome == FileStore::IngestOutcome::inserted;
        }
    }
    co_return QJsonObject { { QStringLiteral("ok"), true }, { QStringLiteral("imported"), imported } };
}

QCoro::Task<QJsonObject> countRows(Node &node)
{
    auto reading = node.database->dbWriter().read([](SqlConnection &db) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db.handle(), "SELECT COUNT(*), COUNT(hiThumbPath) FROM screenshot WHERE trashedAt IS NULL",
                -1, &statement, nullptr)
            != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db.handle()));
        std::pair<qint64, qint64> counts { -1, -1 };
        if (sqlite3_step(statement) == SQLITE_ROW)
            counts = { sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1) };
        sqlite3_finalize(statement);
        return counts;
    });
    const auto [rows, hiThumbs] = co_await reading;
    co_return QJsonObject { { QStringLiteral("ok"), rows >= 0 }, { QStringLiteral("rows"), rows },
        { QStringLiteral("hiThumbs"), hiThumbs } };
}

std::vector<Stroke> strokesArgument(const QJsonObject &command)
{
    if (command.contains(QStringLiteral("redact"))) {
        const QJsonArray rect = command.value(QStringLiteral("redact")).toArray();
        if (rect.size() != 4)
            throw std::runtime_error("redact wants [x, y, width, height]");
        const double x = rect.at(0).toDouble(), y = rect.at(1).toDouble();
        const double w = rect.at(2).toDouble(), h = rect.at(3).toDouble();
        Stroke redaction(QUuid::createUuid(), { StrokePoint { x, y, 0 }, StrokePoint { x + w, y + h, 0 } },
            CodableColor { 0, 0, 0, 1 }, 1, Stroke::Tool::redact, std::nullopt, Stroke::RedactStyle::solid);
        return { redaction };
    }
    const QByteArray json
        = QJsonDocument(command.value(QStringLiteral("strokes")).toArray()).toJson(QJsonDocument::Compact);
    Result<FailableStrokes> decoded = decodeStrokesJSON(json);
    if (!decoded)
        throw std::runtime_error("the strokes are not a stroke array");
    return decoded->strokes;
}

QCoro::Task<QJsonObject> annotate(Node &node, QJsonObject command)
{
    const QUuid id = idArgument(command);
    std::vector<Stroke> strokes = strokesArgument(command);
    auto saving = node.store->saveAnnotations(id, std::move(strokes), false, false);
    const ScreenshotStore::AnnotationSaveResult result = co_await saving;
    if (result.kind != ScreenshotStore::AnnotationSaveResult::Kind::saved)
        throw std::runtime_error("the annotations were not saved");
    co_return QJsonObject { { QStringLiteral("ok"), true } };
}

QCoro::Task<Screenshot> row(Node &node, QUuid id)
{
    auto reading = node.store->screenshot(id);
    std::optional<Screenshot> shot = co_await reading;
    if (!shot)
        throw std::runtime_error("no such screenshot");
    co_return *shot;
}

QCoro::Task<QJsonObject> setName(Node &node, QJsonObject command, bool summary)
{
    const QUuid id = idArgument(command);
    auto reading = row(node, id);
    const Screenshot shot = co_await reading;
    const int64_t revision = command.contains(QStringLiteral("revision"))
        ? command.value(QStringLiteral("revision")).toVariant().toLongLong()
        : (summary ? indexContentKey(shot) : contentKey(shot.id(), shot.sha256));
    bool written = false;
    if (summary) {
        auto writing = node.store->applyAISummary(
            id, shot.contentRevision, command.value(QStringLiteral("summary")).toString(), revision);
        written = co_await writing;
    } else {
        auto writing = node.store->setGeneratedName(
            id, command.value(QStringLiteral("name")).toString(), revision, shot.contentRevision);
        written = co_await writing;
    }
    co_return QJsonObject { { QStringLiteral("ok"), written }, { QStringLiteral("revision"), QString::number(revision) } };
}

QJsonValue cellValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return double(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)));
    case SQLITE_BLOB: {
        const QByteArray bytes(
            static_cast<const char *>(sqlite3_column_blob(statement, column)), sqlite3_column_bytes(statement, column));
        return QString::fromLatin1(bytes.toHex());
    }
    default:
        return QJsonValue::Null;
    }
}

// A stored path is a last component below its folder (or, in older rows, a whole path).
bool fileExists(const QJsonValue &stored, const QString &folder)
{
    const QString text = stored.toString();
    if (text.isEmpty())
        return false;
    const QString path = text.contains(u'/') ? text : folder + u'/' + text;
    return QFileInfo(path).isFile();
}

QCoro::Task<QJsonObject> dump(Node &node)
{
    auto reading = node.database->dbWriter().read([](SqlConnection &db) {
        QJsonArray rows;
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db.handle(), "SELECT * FROM screenshot ORDER BY id", -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db.handle()));
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QJsonObject row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column)
                row.insert(QString::fromUtf8(sqlite3_column_name(statement, column)), cellValue(statement, column));
            row.insert(QStringLiteral("thumbnailExists"),
                fileExists(row.value(QStringLiteral("thumbnailPath")), AppFileLocations::thumbsDirectory()));
            if (const std::optional<QString> thumbnail = AppFileLocations::resolveThumbnailPath(
                    row.value(QStringLiteral("thumbnailPath")).toString()))
                row.insert(QStringLiteral("thumbnailFile"), *thumbnail);
            row.insert(QStringLiteral("originalExists"),
                fileExists(row.value(QStringLiteral("originalPath")), AppFileLocations::originalsDirectory()));
            row.insert(QStringLiteral("hiThumbExists"),
                fileExists(row.value(QStringLiteral("hiThumbPath")), AppFileLocations::thumbsDirectory()));
            if (const std::optional<QString> hiThumb = AppFileLocations::resolveThumbnailPath(
                    row.value(QStringLiteral("hiThumbPath")).toString()))
                row.insert(QStringLiteral("hiThumbFile"), *hiThumb);
            rows.append(row);
        }
        sqlite3_finalize(statement);
        return rows;
    });
    const QJsonArray rows = co_await reading;
    auto snapshotting = node.engine->snapshot();
    const SyncEngine::Snapshot snapshot = co_await snapshotting;
    QJsonArray saves;
    for (const CloudPendingRecordZoneChange &change : snapshot.pendingRecordZoneChanges) {
        if (change.kind == CloudPendingRecordZoneChange::Kind::saveRecord)
            saves.append(change.recordID.recordName);
    }
    co_return QJsonObject { { QStringLiteral("ok"), true }, { QStringLiteral("rows"), rows },
        { QStringLiteral("pendingSaves"), saves } };
}

// Idle: nothing pending in the engine (saves, deletes, durable deletes), nothing held by the bulk
// lane (owned names, operations whose results are not yet applied, names on their way between the
// two) and no pass under way. Each round asks for a send, so a back-off left by an earlier failure
// does not hold it up.
QCoro::Task<QJsonObject> waitIdle(Node &node, std::chrono::milliseconds timeout)
{
    Clock &clock = Clock::system();
    const auto deadline = clock.elapsed() + timeout;
    for (;;) {
        auto sending = node.engine->sendNow(QStringLiteral("syncNode.waitIdle"), SyncTrigger::userRetry, true);
        co_await sending;
        auto snapshotting = node.engine->snapshot();
        const SyncEngine::Snapshot snapshot = co_await snapshotting;
        if (snapshot.idle())
            co_return QJsonObject { { QStringLiteral("ok"), true } };
        if (clock.elapsed() >= deadline) {
            co_return QJsonObject { { QStringLiteral("ok"), false },
                { QStringLiteral("error"),
                    QStringLiteral("not idle after %1 ms: %2 pending changes, %3 pending deletes, send %4, fetch %5, "
                                   "bulk lane %6 owned, %7 operations, %8 in transit")
                        .arg(timeout.count())
                        .arg(snapshot.pendingRecordZoneChanges.size())
                        .arg(snapshot.pendingDeleteNames.size())
                        .arg(snapshot.sendInFlight ? QStringLiteral("running") : QStringLiteral("idle"))
                        .arg(snapshot.fetchInFlight ? QStringLiteral("running") : QStringLiteral("idle"))
                        .arg(snapshot.bulkLaneOwnedNames)
                        .arg(snapshot.bulkLaneOperations)
                        .arg(snapshot.namesInTransitWithBulkLane) } };
        }
        // A pass of the engine's own (or a failed one) is still under way: look again shortly.
        co_await clock.sleep(std::chrono::milliseconds(20));
    }
}

QCoro::Task<> run(Node &node, QByteArray line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (!document.isObject()) {
        fail(QStringLiteral("not a JSON object: ") + error.errorString());
        co_return;
    }
    const QJsonObject command = document.object();
    const QString name = command.value(QStringLiteral("cmd")).toString();
    try {
        if (name == QLatin1String("start")) {
            auto starting = node.engine->start();
            co_await starting;
            answer({ { QStringLiteral("ok"), true } });
        } else if (name == QLatin1String("insert")) {
            auto inserting = insertRows(node, command.value(QStringLiteral("count")).toInt(1));
            answer(co_await inserting);
        } else if (name == QLatin1String("delete")) {
            auto deleting = deleteRows(node, command.value(QStringLiteral("ids")).toArray());
            answer(co_await deleting);
        } else if (name == QLatin1String("pause")) {
            auto pausing = node.engine->pauseUploads();
            co_await pausing;
            answer({ { QStringLiteral("ok"), true } });
        } else if (name == QLatin1String("resume")) {
            auto resuming = node.engine->resumeUploads();
            co_await resuming;
            answer({ { QStringLiteral("ok"), true } });
        } else if (name == QLatin1String("send")) {
            auto sending = node.engine->sendNow(QStringLiteral("syncNode.send"), SyncTrigger::userRetry, true);
            co_await sending;
            answer({ { QStringLiteral("ok"), true } });
        } else if (name == QLatin1String("state")) {
            auto reading = state(node);
            answer(co_await reading);
        } else if (name == QLatin1String("capture")) {
            auto capturing = capture(node);
            answer(co_await capturing);
        } else if (name == QLatin1String("import")) {
            auto importing = importFolder(node, command);
            answer(co_await importing);
        } else if (name == QLatin1String("count")) {
            auto counting = countRows(node);
            answer(co_await counting);
        } else if (name == QLatin1String("annotate")) {
            auto annotating = annotate(node, command);
            answer(co_await annotating);
        } else if (name == QLatin1String("trash")) {
            auto trashing = node.store->trash(idArgument(command), QStringLiteral("syncNode"), false);
            const bool trashed = co_await trashing;
            answer({ { QStringLiteral("ok"), trashed } });
        } else if (name == QLatin1String("restore")) {
            auto restoring = node.store->restoreFromTrash(idArgument(command), QStringLiteral("syncNode"), false);
            const bool restored = co_await restoring;
            answer({ { QStringLiteral("ok"), restored } });
        } else if (name == QLatin1String("empty-trash")) {
            auto emptying = node.store->emptyTrash();
            co_await emptying;
            answer({ { QStringLiteral("ok"), true } });
        } else if (name == QLatin1String("mark-private")) {
            auto marking = node.store->markPrivate(
                idArgument(command), command.value(QStringLiteral("private")).toBool(true), false);
            const bool marked = co_await marking;
            answer({ { QStringLiteral("ok"), marked } });
        } else if (name == QLatin1String("name") || name == QLatin1String("summary")) {
            auto naming = setName(node, command, name == QLatin1String("summary"));
            answer(co_await naming);
        } else if (name == QLatin1String("offline") || name == QLatin1String("online")) {
            node.network->setOffline(name == QLatin1String("offline"));
            answer({ { QStringLiteral("ok"), true } });
        } else if (name == QLatin1String("fetch")) {
            auto fetching = node.engine->fetchChanges(SyncTrigger::userRetry);
            co_await fetching;
            answer({ { QStringLiteral("ok"), true } });
        } else if (name == QLatin1String("wait-idle")) {
            auto waiting = waitIdle(
                node, std::chrono::milliseconds(command.value(QStringLiteral("timeoutMs")).toInt(20000)));
            answer(co_await waiting);
        } else if (name == QLatin1String("fetch-original")) {
            auto reading = row(node, idArgument(command));
            const Screenshot shot = co_await reading;
            auto fetching = node.engine->fetchOriginalIfNeeded(shot);
            const std::optional<QString> path = co_await fetching;
            if (path)
                answer({ { QStringLiteral("ok"), true }, { QStringLiteral("path"), *path } });
            else
                fail(QStringLiteral("the original could not be fetched"));
        } else if (name == QLatin1String("dump")) {
            auto dumping = dump(node);
            answer(co_await dumping);
        } else if (name == QLatin1String("quit")) {
            auto stopping = node.engine->stopAndWait();
            co_await stopping;
            answer({ { QStringLiteral("ok"), true } });
            QCoreApplication::quit();
        } else {
            fail(QStringLiteral("unknown command: ") + name);
        }
    } catch (...) {
        fail(describeError(std::current_exception()));
    }
}

// Commands run one after another, in the order they came.
QCoro::Task<> drain(Node &node)
{
    if (node.busy)
        co_return;
    node.busy = true;
    while (!node.queued.isEmpty()) {
        auto running = run(node, node.queued.takeFirst());
        co_await running;
    }
    node.busy = false;
    // The commands written before the input ended all run first.
    if (node.inputEnded)
        QCoreApplication::quit();
}

QByteArray g_killAt;
QtMessageHandler g_previousHandler = nullptr;

void killAtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    if (message.contains(QString::fromUtf8(g_killAt)))
        ::kill(::getpid(), SIGKILL);
}

} // namespace

int main(int argc, char **argv)
{
    // The heap as the program sets it up, so that a sync measured through this node allocates as
    // the program's does.
    keepLargeBlocksOutOfHeap();
    g_killAt = qgetenv("TESSALY_SYNC_NODE_KILL_AT");
    if (!g_killAt.isEmpty())
        g_previousHandler = qInstallMessageHandler(killAtMessage);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("halvrn7"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessaly"));
    clearAbandonedSettingsLock(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/halvrn7/Tessaly.conf"));
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("container"), QStringLiteral("The cloud container folder."), QStringLiteral("folder") });
    parser.addOption({ QStringLiteral("account"), QStringLiteral("The account to sign in as."), QStringLiteral("name") });
    parser.addOption({ QStringLiteral("server"), QStringLiteral("The PostgreSQL server instead of a container."),
        QStringLiteral("host:port") });
    parser.addOption({ QStringLiteral("database"), QStringLiteral("The server's database."), QStringLiteral("name") });
    parser.addHelpOption();
    parser.process(app);
    if (parser.isSet(QStringLiteral("container")) == parser.isSet(QStringLiteral("server"))) {
        std::fprintf(stderr, "tessaly-sync-node: either --container or --server is required\n");
        return 2;
    }

    Clock &clock = Clock::system();
    Node node;
    QDir().mkpath(AppFileLocations::libraryDirectory());
    QDir().mkpath(AppFileLocations::originalsDirectory());
    QDir().mkpath(AppFileLocations::thumbsDirectory());
    // QCoro::waitFor alone never returns when the task throws: the failure is caught inside.
    QString failure;
    auto opening = [](Clock &clock, QString *why) -> QCoro::Task<std::shared_ptr<AppDatabase>> {
        try {
            auto open = AppDatabase::open(AppFileLocations::databasePath(), clock);
            std::shared_ptr<AppDatabase> database = co_await open;
            // Never on the main thread (it waits for the database's own threads).
            std::exception_ptr migrationError;
            std::thread migration([&] {
                try {
                    database->migrate();
                } catch (...) {
                    migrationError = std::current_exception();
                }
            });
            migration.join();
            if (migrationError)
                std::rethrow_exception(migrationError);
            co_return database;
        } catch (...) {
            *why = describeError(std::current_exception());
        }
        co_return std::shared_ptr<AppDatabase>();
    }(clock, &failure);
    node.database = QCoro::waitFor(opening);
    if (!node.database) {
        std::fprintf(stderr, "tessaly-sync-node: the library database cannot be opened: %s\n", qPrintable(failure));
        return 1;
    }
    if (parser.isSet(QStringLiteral("server"))) {
        // The user's machines meet on a server: this node logs in as the account's own role.
        const QString server = parser.value(QStringLiteral("server"));
        PostgresSettings settings;
        settings.host = server.section(u':', 0, -2);
        settings.port = server.section(u':', -1).toInt();
        settings.database = parser.value(QStringLiteral("database"));
        settings.user = parser.value(QStringLiteral("account"));
        if (const CloudResult<void> usable = settings.checkComplete(); !usable) {
            std::fprintf(stderr, "tessaly-sync-node: the server is refused: %s\n", qPrintable(usable.error().message));
            return 1;
        }
        node.service = std::make_unique<PostgresCloudService>(
            settings, clock, AppFileLocations::cacheDirectory() + QStringLiteral("/CloudAssets"));
    } else {
        auto opened = CloudContainer::open(parser.value(QStringLiteral("container")));
        if (!opened) {
            std::fprintf(stderr, "tessaly-sync-node: the container cannot be opened: %s\n", qPrintable(opened.error().message));
            return 1;
        }
        node.container = std::move(opened).value();
        auto service = std::make_unique<ContainerCloudService>(*node.container, clock);
        if (const Result<QString> account = service->signInAs(parser.value(QStringLiteral("account"))); !account) {
            std::fprintf(stderr, "tessaly-sync-node: nobody is signed in: %s\n", qPrintable(account.error().message));
            return 1;
        }
        node.service = std::move(service);
    }
    node.network = std::make_unique<OfflineSwitchCloudService>(*node.service);
    CloudConfig::setContainer(node.network.get(), &clock);
    SyncEngine::Dependencies deps { node.database, node.network.get(), clock };
    node.engine = std::make_unique<SyncEngine>(std::move(deps));
    // The library store and file store as the program builds them, with the store's hooks to
    // the engine as its composition root wires them.
    node.fileStore = std::make_unique<FileStore>();
    // As at the program's start: crash leftovers of an interrupted ingest are settled first.
    auto tidying = node.fileStore->tidyAfterOpen(node.database, clock);
    QCoro::waitFor(tidying);
    ScreenshotStore::Services services;
    services.clock = &clock;
    services.fileStore = node.fileStore.get();
    node.store = std::make_unique<ScreenshotStore>(node.database, services);
    SyncEngine *engine = node.engine.get();
    node.store->hooks.onInserted = [engine](const QUuid &id) { [[maybe_unused]] auto t = engine->enqueuePriority({ id }, true); };
    node.store->hooks.onUpdated = [engine](const QUuid &id) { [[maybe_unused]] auto t = engine->enqueuePriority({ id }, false); };
    node.store->hooks.onIndexPayloadReady = [engine](const QUuid &id) { [[maybe_unused]] auto t = engine->enqueueIndexUpload({ id }); };
    node.store->hooks.onDeletedBatch = [engine](std::vector<QUuid> ids) { return engine->enqueueDelete(std::move(ids)); };
    node.store->hooks.onMarkedPrivate
        = [engine](const QUuid &id) { [[maybe_unused]] auto t = engine->enqueuePrivateWithdrawal({ id }); };
    node.store->hooks.onRemovedFromPrivate
        = [engine](const QUuid &id) { [[maybe_unused]] auto t = engine->enqueueReturnFromPrivate({ id }); };

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            node.inputEnded = true;
            [[maybe_unused]] QCoro::Task<> draining = drain(node);
            return;
        }
        pending.append(buffer, qsizetype(n));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty())
                node.queued.append(line);
        }
        [[maybe_unused]] QCoro::Task<> draining = drain(node);
    });
    answer({ { QStringLiteral("ok"), true }, { QStringLiteral("ready"), true } });
    const int code = app.exec();
    node.store.reset();
    node.engine.reset();
    CloudConfig::setContainer(nullptr, nullptr);
    node.network.reset();
    node.service.reset();
    return code;
}
