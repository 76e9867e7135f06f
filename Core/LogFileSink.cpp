/*
 * Routes Qt's log messages into a private file and then on to the handler that was active before.
 * The free function handleMessage() finds the sink through globals guarded by g_installed, while
 * the sink's own mutex guards its file. Each append formats the line, rotates if it would not fit,
 * then writes. The lock order is g_installed before m_mutex.
 */
#include "Core/LogFileSink.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Core/PrivateFolder.h"

#include <QDateTime>
#include <QDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {

namespace {

std::mutex g_installed;
// Not owned: install() hands ownership to its caller, and the destructor clears this pointer.
LogFileSink *g_sink = nullptr;
QtMessageHandler g_previous = nullptr;
bool g_revealOnConsole = false;
thread_local bool t_inHandler = false; // a message logged while logging must not recurse

// A nested message on the same thread finds previous still null and is dropped, since locking
// g_installed again would deadlock.
void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous = nullptr;
    bool reveal = false;
    if (!t_inHandler) {
        t_inHandler = true;
        std::lock_guard lock(g_installed);
        if (g_sink)
            g_sink->append(type, context, message);
        previous = g_previous;
        reveal = g_revealOnConsole;
        t_inHandler = false;
    }
    // Called after the lock is released, so slow console output does not hold up other threads.
    // Either branch strips the markers.
    if (previous)
        previous(type, context, reveal ? PrivateArg::reveal(message) : PrivateArg::redact(message));
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "unknown";
}

} // namespace

LogFileSink::LogFileSink(QString folder, Options options)
    : m_folder(std::move(folder))
    , m_path(m_folder + QStringLiteral("/tessaly.log"))
    , m_options(options)
{
}

Result<std::unique_ptr<LogFileSink>> LogFileSink::install(const QString &folder, Options options)
{
    std::unique_ptr<LogFileSink> sink(new LogFileSink(folder, options));
    if (auto opened = sink->open(); !opened.ok())
        return opened.error();
    // Declared after sink, so on the error return below the lock is released before the sink's
    // destructor takes it.
    std::lock_guard lock(g_installed);
    if (g_sink)
        return makeError(QStringLiteral("LogFileSink: a sink is already installed"));
    g_sink = sink.get();
    g_revealOnConsole = options.revealPrivateOnConsole;
    // Another thread may enter the handler at once; it waits on g_installed until g_previous is
    // set.
    g_previous = qInstallMessageHandler(handleMessage);
    sink->m_previous = g_previous;
    return sink;
}

LogFileSink::~LogFileSink()
{
    // Waits for a handler call still inside append(), so the file is not destroyed under it.
    std::lock_guard lock(g_installed);
    // A sink that failed to install must leave the active one's handler in place.
    if (g_sink != this)
        return;
    qInstallMessageHandler(m_previous);
    g_sink = nullptr;
    g_previous = nullptr;
}

Result<void> LogFileSink::open()
{
    // Log lines name the user's files: the folder and any it had to create above it are 0700.
    if (const auto made = PrivateFolder::ensure(m_folder); !made.ok())
        return makeError(QStringLiteral("LogFileSink: cannot create %1: %2").arg(m_folder, made.error().message));
    // O_NOFOLLOW refuses a symbolic link at the log's path. The mode here applies only to a newly
    // created file, hence the fchmod below.
    const int fd = ::open(
        QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return makeError(QStringLiteral("LogFileSink: cannot open %1: %2")
                             .arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
    ::fchmod(fd, 0600);
    // Unbuffered: a line is in the file as soon as it is logged, even if the process then dies.
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
            QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return makeError(QStringLiteral("LogFileSink: cannot open %1").arg(m_path));
    }
    return {};
}

// The caller holds m_mutex.
void LogFileSink::rotate()
{
    m_file.close();
    const auto rotated = [this](int index) { return m_path + QLatin1Char('.') + QString::number(index); };
    QFile::remove(rotated(m_options.rotatedFiles));
    // Highest index first, because QFile::rename does not overwrite: with 5 files, .5 is removed,
    // then .4 becomes .5, down to .1 becoming .2.
    for (int index = m_options.rotatedFiles - 1; index >= 1; --index)
        QFile::rename(rotated(index), rotated(index + 1));
    if (m_options.rotatedFiles > 0)
        QFile::rename(m_path, rotated(1));
    else
        QFile::remove(m_path);
    // If this fails, m_file stays closed and append() writes nothing more to it.
    [[maybe_unused]] const auto reopened = open();
}

QString LogFileSink::line(QtMsgType type, const QMessageLogContext &context, const QString &message) const
{
    const Clock &clock = m_options.clock ? *m_options.clock : Clock::system();
    QString text = PrivateArg::redact(message);
    text.replace(QLatin1Char('\n'), QLatin1String("\n    ")); // continuation lines stay apart
    // One arg() call fills all places in a single pass, so a "%1" inside the message stays as
    // text.
    return QStringLiteral("%1 %2 %3: %4\n")
        .arg(clock.now().toString(Qt::ISODateWithMs), QLatin1String(levelName(type)),
            QLatin1String(context.category ? context.category : "default"), text);
}

void LogFileSink::append(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray bytes = line(type, context, message).toUtf8();
    std::lock_guard lock(m_mutex);
    // With a limit of 100, a 20-byte line at size 90 rotates, a 10-byte one does not. An empty
    // file takes a line of any length.
    if (m_file.isOpen() && m_file.size() > 0 && m_file.size() + bytes.size() > m_options.maxFileSize)
        rotate();
    if (m_file.isOpen())
        m_file.write(bytes);
}

} // namespace tessaly
