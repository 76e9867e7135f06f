#pragma once

// Shared helpers of the file store tests: a fresh library folder, generated images, a library
// store over an in-memory database whose writes can be made to fail, and a log capture.

#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlError.h"
#include "Persistence/Sql/SqlStatement.h"
#include "Persistence/ScreenshotRow.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tests/support/AppDatabaseIngestStore.h"
#include "tests/support/TaskWait.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tessaly::test {

// Points the library at a new temporary folder for the life of the object.
class TemporaryLibrary {
public:
    TemporaryLibrary()
    {
        qputenv("TESSALY_DATA_HOME", m_dir.path().toUtf8());
        AppFileLocations::resetForTesting();
    }
    ~TemporaryLibrary()
    {
        qunsetenv("TESSALY_DATA_HOME");
        AppFileLocations::resetForTesting();
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// A picture with flat areas and dark strokes, different for each seed.
inline QImage screenshotLikeImage(int width, int height, int seed = 0)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(240, 240, 236));
    QPainter painter(&image);
    painter.fillRect(0, 0, width, std::max(1, height / 20), QColor(40 + seed % 200, 60, 90));
    painter.setPen(QColor(30, 30, 30));
    for (int y = height / 10; y < height - 4; y += 18) {
        for (int x = 8 + (seed * 7 + y) % 13; x < width - 8; x += 9 + (x * 31 + y + seed) % 7)
            painter.drawLine(x, y, x + 4 + (x + y + seed) % 5, y + 8);
    }
    return image;
}

inline QByteArray encoded(const QImage &image, const char *format = "png")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

inline QByteArray pngBytes(int width, int height, int seed = 0)
{
    return encoded(screenshotLikeImage(width, height, seed));
}

inline QStringList visibleFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// The hidden files of a folder (staged files, journals), the library's identity marker left out.
inline QStringList hiddenFiles(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeIf(
        [](const QString &name) { return !name.startsWith(QLatin1Char('.')) || FileStore::isMarkerName(name); });
    return names;
}

inline QSize imageSize(const QString &path)
{
    return QImage(path).size();
}

// A gate that a fake holds work at until the test opens it.
class Gate {
public:
    Gate() { m_promise.start(); }
    ~Gate() { open(); }
    QFuture<void> future() { return m_promise.future(); }
    void open()
    {
        if (!m_promise.future().isFinished())
            m_promise.finish();
    }

private:
    QPromise<void> m_promise;
};

inline QCoro::Task<> awaitGate(QFuture<void> gate)
{
    co_await gate;
}

// The library store over a database whose writes can be made to fail, or held at a gate.
class TestIngestStore : public AppDatabaseIngestStore {
public:
    explicit TestIngestStore(std::shared_ptr<AppDatabase> database)
        : AppDatabaseIngestStore(std::move(database))
    {
    }

    std::optional<int> failUpsertWith;
    std::optional<int> failReplaceWith;
    // The upsert commits and then fails, as a step after its commit (the library limit) can.
    bool throwAfterUpsert = false;
    // The next upsert (replacement) waits here after its commit; the next replacement waits
    // before it commits. Each is used once.
    std::optional<QFuture<void>> holdAfterUpsert;
    std::optional<QFuture<void>> holdBeforeReplace;
    std::optional<QFuture<void>> holdAfterReplace;
    std::map<QUuid, Screenshot> loaded; // stands in for the loaded lists
    int restoreCalls = 0;
    int callsAfterLifetime = 0; // calls made once lifetimeObject() was gone

    QCoro::Task<> restoreFromTrash(QUuid id) override
    {
        noteCall();
        ++restoreCalls;
        auto restore = AppDatabaseIngestStore::restoreFromTrash(id);
        co_await restore;
    }
    QCoro::Task<> commitContentReplacement(ContentReplacement replacement) override
    {
        noteCall();
        if (holdBeforeReplace) {
            const QFuture<void> gate = *std::exchange(holdBeforeReplace, std::nullopt);
            co_await awaitGate(gate);
        }
        if (failReplaceWith)
            throw SqlError(*failReplaceWith, QStringLiteral("simulated failure"));
        const std::optional<QFuture<void>> after = std::exchange(holdAfterReplace, std::nullopt);
        auto commit = AppDatabaseIngestStore::commitContentReplacement(replacement);
        co_await commit;
        if (after)
            co_await awaitGate(*after);
    }
    QCoro::Task<> batchUpsert(std::vector<Screenshot> screenshots) override
    {
        noteCall();
        if (failUpsertWith)
            throw SqlError(*failUpsertWith, QStringLiteral("simulated failure"));
        const std::optional<QFuture<void>> after = std::exchange(holdAfterUpsert, std::nullopt);
        const bool throwAfter = throwAfterUpsert;
        auto upsert = AppDatabaseIngestStore::batchUpsert(screenshots);
        co_await upsert;
        if (after)
            co_await awaitGate(*after);
        if (throwAfter)
            throw SqlError(1, QStringLiteral("library limit enforcement failed"));
        if (!lifetimeObject())
            co_return;
        for (const Screenshot &screenshot : screenshots)
            loaded.insert_or_assign(screenshot.id(), screenshot);
    }
    QCoro::Task<std::optional<Screenshot>> screenshot(QUuid id) override
    {
        noteCall();
        auto read = AppDatabaseIngestStore::screenshot(id);
        co_return co_await read;
    }
    void mutateLoadedScreenshot(const QUuid &id, const std::function<void(Screenshot &)> &mutation) override
    {
        noteCall();
        if (const auto found = loaded.find(id); found != loaded.end())
            mutation(found->second);
    }

private:
    void noteCall()
    {
        if (!lifetimeObject())
            ++callsAfterLifetime;
    }
};

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A volume whose free space the test sets; counts the reads.
class FakeFreeSpace : public FreeSpaceProbe {
public:
    explicit FakeFreeSpace(std::optional<int64_t> bytes = int64_t(1) << 40)
        : bytes(bytes)
    {
    }
    std::optional<int64_t> availableBytes(const QString &) override
    {
        ++reads;
        if (afterReads && reads > afterReads->first)
            return afterReads->second;
        return bytes;
    }
    std::optional<int64_t> bytes;
    // From the read after `first` on, answer `second`.
    std::optional<std::pair<int, int64_t>> afterReads;
    std::atomic<int> reads { 0 };
};

// Records the messages of the file store's log category while it lives.
class FileStoreLogCapture {
public:
    FileStoreLogCapture() { s_previous = qInstallMessageHandler(&FileStoreLogCapture::handle); }
    ~FileStoreLogCapture()
    {
        qInstallMessageHandler(s_previous);
        QMutexLocker lock(&mutex());
        messages().clear();
    }
    QStringList texts()
    {
        QMutexLocker lock(&mutex());
        return messages();
    }
    int count(const QString &text) { return int(texts().count(text)); }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        if (context.category
            && QLatin1String(context.category) == QLatin1String("halvrn7.tessaly.FileStore")) {
            QMutexLocker lock(&mutex());
            messages().append(text);
        }
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList &messages()
    {
        static QStringList list;
        return list;
    }
    static inline QtMessageHandler s_previous = nullptr;
};

// A file store over a fresh library folder ingesting into TestIngestStore over an in-memory
// database.
class FileStoreIngestFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_store = std::make_unique<TestIngestStore>(AppDatabase::inMemory());
        m_fileStore = makeFileStore();
    }

    // A file store over the library's folders, as a new launch would make it.
    std::unique_ptr<FileStore> makeFileStore()
    {
        return std::make_unique<FileStore>(
            AppFileLocations::thumbsDirectory(), AppFileLocations::originalsDirectory(), m_freeSpace);
    }

    IngestedScreenshot input(QByteArray bytes, QString localId = QStringLiteral("capture-1"))
    {
        IngestedScreenshot in;
        in.localId = std::move(localId);
        in.createdAt = QDateTime(QDate(2025, 1, 3), QTime(14, 25, 1), Qt::LocalTime);
        in.imageData = std::move(bytes);
        const QImage image = QImage::fromData(in.imageData);
        in.width = image.width();
        in.height = image.height();
        return in;
    }

    QCoro::Task<FileStore::IngestOutcome> start(IngestedScreenshot in)
    {
        return m_fileStore->ingest(std::move(in), Screenshot::Source::macos, *m_store);
    }

    FileStore::IngestOutcome ingest(IngestedScreenshot in)
    {
        const FileStore::IngestOutcome outcome = test::wait(start(std::move(in)));
        test::wait(m_fileStore->waitForBackgroundWork());
        return outcome;
    }

    std::vector<Screenshot> rows()
    {
        return test::wait(m_store->database().dbWriter().read([](SqlConnection &db) {
            SqlStatement statement
                = db.query(QStringLiteral("SELECT %1 FROM \"screenshot\"").arg(ScreenshotRow::selectList()));
            return ScreenshotRow::fetchAll(statement);
        }));
    }

    void execute(const QString &sql)
    {
        test::wait(
            m_store->database().dbWriter().write([sql](SqlConnection &db) { return db.execute(sql); }));
    }

    QString thumbs() const { return m_fileStore->thumbsURL(); }
    QString originals() const { return m_fileStore->originalsURL(); }

    TemporaryLibrary m_library;
    std::shared_ptr<FakeFreeSpace> m_freeSpace = std::make_shared<FakeFreeSpace>();
    std::unique_ptr<TestIngestStore> m_store;
    std::unique_ptr<FileStore> m_fileStore;
};

} // namespace tessaly::test
