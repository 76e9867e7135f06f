#pragma once

// Shared helpers of the file store tests: a fresh library folder, generated images, a library
// store over an in-memory database whose writes can be made to fail, and a log capture.

#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Persistence/Sql/SqlError.h"
#include "tessaly/FileStore/AppDatabaseIngestStore.h"
#include "tessaly/FileStore/FileStore.h"
#include "tessaly/FileStore/FreeSpaceProbe.h"
#include "tests/support/TaskWait.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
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

inline QStringList hiddenFiles(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeIf([](const QString &name) { return !name.startsWith(QLatin1Char('.')); });
    return names;
}

inline QSize imageSize(const QString &path)
{
    return QImage(path).size();
}

// The library store over a database whose next writes can be made to fail.
class TestIngestStore : public AppDatabaseIngestStore {
public:
    explicit TestIngestStore(std::shared_ptr<AppDatabase> database)
        : AppDatabaseIngestStore(std::move(database))
    {
    }

    std::optional<int> failUpsertWith;
    std::optional<int> failReplaceWith;
    std::map<QUuid, Screenshot> loaded; // stands in for the loaded lists
    int restoreCalls = 0;

    QCoro::Task<> restoreFromTrash(QUuid id) override
    {
        ++restoreCalls;
        auto restore = AppDatabaseIngestStore::restoreFromTrash(id);
        co_await restore;
    }
    void replaceContent(SqlConnection &db, const ContentReplacement &replacement) override
    {
        if (failReplaceWith)
            throw SqlError(*failReplaceWith, QStringLiteral("simulated failure"));
        AppDatabaseIngestStore::replaceContent(db, replacement);
    }
    QCoro::Task<> batchUpsert(std::vector<Screenshot> screenshots) override
    {
        if (failUpsertWith)
            throw SqlError(*failUpsertWith, QStringLiteral("simulated failure"));
        auto upsert = AppDatabaseIngestStore::batchUpsert(screenshots);
        co_await upsert;
        for (const Screenshot &screenshot : screenshots)
            loaded.insert_or_assign(screenshot.id(), screenshot);
    }
    void mutateLoadedScreenshot(const QUuid &id, const std::function<void(Screenshot &)> &mutation) override
    {
        if (const auto found = loaded.find(id); found != loaded.end())
            mutation(found->second);
    }
};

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

} // namespace tessaly::test
