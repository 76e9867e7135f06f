#pragma once

#include "Core/Result.h"

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <mutex>

namespace tessaly {

class Clock;

// Appends every Qt log message to <folder>/tessaly.log as one line
// ("2024-01-01T12:00:00.000Z warning halvrn7.tessaly.store: importFile: ..."), with private
// values (Logging.h privateArg) replaced by "<private>", and keeps calling the message handler
// that was installed before it (the console). When the file would pass the size limit it is
// rotated: tessaly.log -> tessaly.log.1 -> ... -> tessaly.log.<rotatedFiles>, the oldest
// dropped. The folder is created 0700, the files 0600. Thread-safe: Qt calls the handler
// from any thread.
//
// One sink at a time is installed process-wide; destroying it restores the previous handler.
class LogFileSink {
public:
    struct Options {
        qint64 maxFileSize = 2 * 1024 * 1024;
        int rotatedFiles = 5;
        // Private values on the console; the log file never shows them.
#ifdef NDEBUG
        bool revealPrivateOnConsole = false;
#else
        bool revealPrivateOnConsole = true;
#endif
        Clock *clock = nullptr; // time stamps; nullptr: Clock::system()
    };

    static Result<std::unique_ptr<LogFileSink>> install(const QString &folder, Options options);
    static Result<std::unique_ptr<LogFileSink>> install(const QString &folder)
    {
        return install(folder, Options());
    }
    ~LogFileSink();

    LogFileSink(const LogFileSink &) = delete;
    LogFileSink &operator=(const LogFileSink &) = delete;

    QString filePath() const
    {
        return m_path;
    }
    // Formats and appends one message (what the installed handler does for each message).
    void append(QtMsgType type, const QMessageLogContext &context, const QString &message);

private:
    LogFileSink(QString folder, Options options);
    Result<void> open();
    void rotate();
    QString line(QtMsgType type, const QMessageLogContext &context, const QString &message) const;

    const QString m_folder;
    const QString m_path;
    const Options m_options;
    std::mutex m_mutex;
    QFile m_file;
    QtMessageHandler m_previous = nullptr;
};

} // namespace tessaly
