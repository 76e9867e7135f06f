// tessaly-sync-node: the library's real sync services without any window, driven line by line.
//
// It opens the library database of its HOME (XDG data folder), the cloud container named by
// --container, and the private sync engine over both, exactly as the program builds them; then
// it reads one JSON command per line on stdin and answers one JSON line on stdout. Tests of what
// survives a crash run it as a child process and kill it with SIGKILL between commands.
//
//   {"cmd":"start"}                    starts the engine (waits for the start to finish)
//   {"cmd":"insert","count":3}         adds pending screenshot rows and enqueues them
//   {"cmd":"delete","ids":["..."]}     removes rows and hands their deletions over durably
//   {"cmd":"pause"} / {"cmd":"resume"} pauses or resumes uploads
//   {"cmd":"send"}                     sends now (clearing the back-off)
//   {"cmd":"state"}                    what is pending in the engine
//   {"cmd":"quit"}                     stops the engine and exits
//
// Every answer carries "ok"; a failed command answers {"ok":false,"error":"..."}.

#include "CloudConfig/CloudConfig.h"
#include "Core/ErrorDescription.h"
#include "Core/SettingsLock.h"
#include "Core/SystemClock.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerCloudService.h"
#include "Sync/SyncEngine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <memory>
#include <stdexcept>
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
    std::unique_ptr<ContainerCloudService> service;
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
        { QStringLiteral("consecutiveSendFailures"), snapshot.consecutiveSendFailures } };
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("halvrn7"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessaly"));
    clearAbandonedSettingsLock(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/halvrn7/Tessaly.conf"));
    QCommandLineParser parser;
    parser.addOption({ QStringLiteral("container"), QStringLiteral("The cloud container folder."), QStringLiteral("folder") });
    parser.addOption({ QStringLiteral("account"), QStringLiteral("The account to sign in as."), QStringLiteral("name") });
    parser.addHelpOption();
    parser.process(app);
    if (!parser.isSet(QStringLiteral("container"))) {
        std::fprintf(stderr, "tessaly-sync-node: --container is required\n");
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
    auto opened = CloudContainer::open(parser.value(QStringLiteral("container")));
    if (!opened) {
        std::fprintf(stderr, "tessaly-sync-node: the container cannot be opened: %s\n", qPrintable(opened.error().message));
        return 1;
    }
    node.container = std::move(opened).value();
    node.service = std::make_unique<ContainerCloudService>(*node.container, clock);
    if (const Result<QString> account = node.service->signInAs(parser.value(QStringLiteral("account"))); !account) {
        std::fprintf(stderr, "tessaly-sync-node: nobody is signed in: %s\n", qPrintable(account.error().message));
        return 1;
    }
    CloudConfig::setContainer(node.service.get(), &clock);
    SyncEngine::Dependencies deps { node.database, node.service.get(), clock };
    node.engine = std::make_unique<SyncEngine>(std::move(deps));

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
    node.engine.reset();
    CloudConfig::setContainer(nullptr, nullptr);
    return code;
}
