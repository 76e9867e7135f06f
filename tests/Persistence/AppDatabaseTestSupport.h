/*
 * Gives the database tests a capture of log messages, ready-made sample values and a migrated
 * library in a temporary folder. TempLibrary passes each function to the database's writer and
 * returns its result directly, so a test reads as a plain sequence of steps. The log capture keeps
 * its state in statics, because Qt's message handler is a plain function pointer without an
 * object.
 */
#pragma once

// Shared helpers of the library database tests.

#include "Core/DateText.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "SqlTestSupport.h"
#include "VisionTypes/Screenshot.h"

#include <QCoro/QCoroTask>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace tessaly::test {

// Records the messages of the database's log category while it lives.
class PersistenceLogCapture {
public:
    struct Message {
        QtMsgType type;
        QString text;
    };

    // The handler to restore is kept in one static, so only one capture may be alive at a time.
    PersistenceLogCapture() { s_previous = qInstallMessageHandler(&PersistenceLogCapture::handle); }
    ~PersistenceLogCapture()
    {
        qInstallMessageHandler(s_previous);
        QMutexLocker lock(&mutex());
        messages().clear();
    }

    // Empties the list as it returns it, so a second call gives only what was logged since.
    // texts() goes through here and empties it too.
    std::vector<Message> taken()
    {
        QMutexLocker lock(&mutex());
        return std::exchange(messages(), {});
    }
    QStringList texts()
    {
        QStringList result;
        for (const Message &message : taken())
            result.append(message.text);
        return result;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Messages of other categories are dropped while the capture lives, not passed on to the
        // previous handler. The lock is there because Qt calls the handler on whichever thread
        // logs.
        if (context.category
            && QLatin1String(context.category) == QLatin1String("halvrn7.tessaly.persistence")) {
            QMutexLocker lock(&mutex());
            messages().push_back({ type, text });
        }
    }
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static std::vector<Message> &messages()
    {
        static std::vector<Message> list;
        return list;
    }
    static inline QtMessageHandler s_previous = nullptr;
};

// The text must be a valid database date, since the result is dereferenced unchecked.
inline QDateTime utc(const char *text)
{
    return *parseDatabaseDateText(QString::fromLatin1(text));
}

// A record with the required fields set; n makes the id, digest and date distinct.
inline Screenshot sampleScreenshot(int n = 1)
{
    Screenshot s(
        QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0'))));
    s.source = Screenshot::Source::macos;
    s.sourceLocalId = QStringLiteral("local-%1").arg(n);
    // The digest repeats one byte, so it is distinct for n from 0 to 255 only; 256 would collide
    // with 0 under the unique index on sha256.
    s.sha256 = QByteArray(32, char(n));
    s.createdAt = utc("2025-03-01 08:05:09.123").addSecs(n * 60);
    s.width = 1440;
    s.height = 900;
    return s;
}

// The annotation JSON of one stroke of the given tool.
inline QString strokeJson(const char *tool)
{
    return QStringLiteral(
        R"({"id":"11111111-2222-4333-8444-555555555555","points":[{"x":0.1,"y":0.2,"pressure":1}],"color":{"red":1,"green":0,"blue":0,"alpha":1},"lineWidth":2,"tool":"%1"})")
        .arg(QLatin1String(tool));
}

// A migrated database in a temporary folder, with helpers to run SQL through its writer.
class TempLibrary {
public:
    TempLibrary() { open(); }

    QString folder() const { return m_dir.path(); }
    QString path() const { return m_dir.filePath(QStringLiteral("tessaly.sqlite")); }
    AppDatabase &db() { return *m_db; }
    std::shared_ptr<AppDatabase> shared() const { return m_db; }

    // Opens the file anew (a relaunch) without migrating.
    void reopen()
    {
        // Lets go of the old database before opening the file again. A pointer obtained from
        // shared() would keep it alive past this point.
        m_db.reset();
        m_db = wait(AppDatabase::open(path()));
    }
    void open()
    {
        reopen();
        m_db->migrate();
    }
    void close() { m_db.reset(); }

    template<class F>
    auto write(F f)
    {
        return wait(m_db->dbWriter().write(std::move(f)));
    }
    template<class F>
    auto read(F f)
    {
        // Reads go through the writer as well, not through a separate reader.
        return wait(m_db->dbWriter().read(std::move(f)));
    }
    void insert(const Screenshot &s)
    {
        write([s](SqlConnection &c) { ScreenshotRow::insert(c, s); });
    }
    int64_t count(const QString &sql)
    {
        // A query without a row gives -1, which keeps it apart from a count of 0.
        return read([sql](SqlConnection &c) { return c.fetchOne<int64_t>(sql).value_or(-1); });
    }

private:
    // Declared before m_db so that it is destroyed after it: the library lets go of the database
    // before the folder is removed.
    QTemporaryDir m_dir;
    std::shared_ptr<AppDatabase> m_db;
};

} // namespace tessaly::test
