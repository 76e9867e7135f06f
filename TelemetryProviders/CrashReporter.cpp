/*
 * Turns fatal signals and GUI hangs into crash-report events. A crash is reported in two steps:
 * the signal handler installed by start() leaves a report file in the folder, and a later start()
 * reads it through reportPendingCrashes() and hands it to the client. Hangs are reported while the
 * program runs, from the watchdog's callback. The client must have been started before start() is
 * called here, or waiting reports stay on disk.
 */
#include "TelemetryProviders/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <cstdlib>
#include <cxxabi.h>

namespace tessaly {

namespace {

Q_LOGGING_CATEGORY(lcCrash, "halvrn7.tessaly.telemetry")

QString demangled(const QString &symbol)
{
    // A symbol that is not a mangled C++ name, such as "main", fails to demangle and is returned
    // unchanged. On success the buffer comes from malloc, so it is released with free.
    const QByteArray mangled = symbol.toLatin1();
    int status = 0;
    char *name = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
    if (status != 0 || !name)
        return symbol;
    const QString out = QString::fromUtf8(name);
    std::free(name);
    return out;
}

// Frames as the crash-report client orders them: the outermost first, the one that crashed last.
QList<CrashReportClient::Frame> framesOf(const QStringList &innermostFirst)
{
    QList<CrashReportClient::Frame> frames;
    // Walks the list backwards: {crashed, caller, main} becomes {main, caller, crashed}.
    for (auto it = innermostFirst.crbegin(); it != innermostFirst.crend(); ++it)
        frames.append(CrashReporter::frameOf(*it));
    return frames;
}

} // namespace

CrashReporter::CrashReporter(std::shared_ptr<CrashReportClient> client, QString folder, Clock &clock)
    : m_client(std::move(client))
    , m_folder(std::move(folder))
    , m_clock(clock)
{
}

CrashReporter::~CrashReporter() = default;

void CrashReporter::start(const QString &build, const QString &channel, QObject *guiContext)
{
    // Comes before the handler is given the folder, because it also deletes leftover report files
    // there.
    reportPendingCrashes();
    if (QDir().mkpath(m_folder)) {
        // Only the owner may list or open the folder, since the reports describe the user's
        // program run.
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!FatalSignalHandler::install(m_folder, build, channel))
            qCWarning(lcCrash) << "crash reports: the spool path is too long; crashes are not recorded";
    }
    // Without a GUI context there is no hang detection. A second start() keeps the running
    // watchdog, together with the observer it was built with.
    if (guiContext && !m_watchdog) {
        m_watchdog = std::make_unique<HangWatchdog>(m_clock, guiContext, hangInterval,
            [client = m_client, observer = m_hangObserver](const HangWatchdog::Hang &hang) {
                // The client gets the hang first; the observer is told whether or not the client
                // recorded it. The callback holds the client by shared pointer and does not use
                // this.
                client->captureEvent(hangEvent(hang));
                if (observer)
                    observer(hang);
            });
        m_watchdog->start();
    }
}

void CrashReporter::stop()
{
    FatalSignalHandler::disarm();
    // Besides ending hang detection, this lets a later start() build a new watchdog.
    m_watchdog.reset();
}

void CrashReporter::setHangObserver(std::function<void(const HangWatchdog::Hang &)> observer)
{
    // The watchdog copies the observer when it is created, so this has to be called before start()
    // to have an effect.
    m_hangObserver = std::move(observer);
}

int CrashReporter::reportPendingCrashes()
{
    const QList<FatalSignalHandler::Report> reports = FatalSignalHandler::pendingReports(m_folder);
    int reported = 0;
    // Keeps the order of pendingReports(); the trimming below removes from the front, so it relies
    // on that list running from oldest to newest.
    QStringList kept;
    for (const FatalSignalHandler::Report &report : reports) {
        // Without a started client (no consent yet) the report waits for a later start.
        if (!m_client->captureEvent(crashEvent(report))) {
            kept.append(report.file);
            continue;
        }
        // Deleted only once the client has returned an identifier, so a report that was not
        // accepted is not lost.
        QFile::remove(report.file);
        ++reported;
    }
    // Only the newest few wait; files that are not reports at all go too.
    while (kept.size() > maxKeptReports)
        QFile::remove(kept.takeFirst());
    // Sweeps up every matching file that is not waiting, including those pendingReports() did not
    // return. Paths are compared as text, so report.file must be spelled the way QDir builds it
    // from m_folder.
    const QFileInfoList leftovers
        = QDir(m_folder).entryInfoList({ QStringLiteral("crash-*.report") }, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo &info : leftovers) {
        if (!kept.contains(info.filePath()))
            QFile::remove(info.filePath());
    }
    return reported;
}

CrashReportClient::Event CrashReporter::crashEvent(const FatalSignalHandler::Report &report)
{
    CrashReportClient::Event event;
    event.level = QStringLiteral("fatal");
    event.message = QStringLiteral("Fatal signal %1").arg(report.signalName);
    CrashReportClient::Exception exception;
    exception.type = report.signalName;
    // For SIGSEGV, signal 11, the value reads "Fatal signal SIGSEGV (11)", while the message
    // leaves out the number.
    exception.value = QStringLiteral("Fatal signal %1 (%2)").arg(report.signalName).arg(report.signal);
    exception.mechanismType = QStringLiteral("signalhandler");
    exception.stacktrace = framesOf(report.frames);
    event.exceptions = { exception };
    // Build and channel come from the report, because the program that reads it may be a newer
    // build than the one that crashed.
    event.contexts.insert(QStringLiteral("crash"),
        { { QStringLiteral("build"), report.build }, { QStringLiteral("channel"), report.channel } });
    return event;
}

CrashReportClient::Event CrashReporter::hangEvent(const HangWatchdog::Hang &hang)
{
    CrashReportClient::Event event;
    event.level = QStringLiteral("error");
    // The count is the time without an answer when the watchdog reported, hence "at least": the
    // hang may go on longer.
    event.message = QStringLiteral("App hanging for at least %1 ms.").arg(hang.unanswered.count());
    CrashReportClient::Exception exception;
    exception.type = QStringLiteral("App Hanging");
    exception.value = event.message;
    exception.mechanismType = QStringLiteral("AppHang");
    exception.stacktrace = framesOf(hang.frames);
    event.exceptions = { exception };
    return event;
}

CrashReportClient::Frame CrashReporter::frameOf(const QString &line)
{
    // "/path/module(symbol+0x1f) [0x55d0c0ffee]", "/path/module(+0x1f) [0x...]" or "[0x...]".
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(.*?)(?:\(([^+)]*)(?:\+(0x[0-9a-fA-F]+))?\))?\s*\[(0x[0-9a-fA-F]+)\]\s*$)"));
    CrashReportClient::Frame frame;
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch()) {
        // A line in another form is kept whole as the function text, with no address and not
        // marked as our own code.
        frame.function = line;
        return frame;
    }
    // For "/opt/app/tool(run+0x1f) [0x55d0]" the captures are module "/opt/app/tool", symbol
    // "run", offset "0x1f" and address "0x55d0"; the offset is not used. The module only decides
    // inApp: "/lib64/libc.so.6" starts with "/lib" and counts as a system library, and a bare
    // "[0x55d0]" has no module and is not ours either.
    const QString module = match.captured(1);
    const QString symbol = match.captured(2);
    // For "module(+0x1f)" the symbol is empty, so the frame is identified by its address alone.
    frame.function = symbol.isEmpty() ? QString() : demangled(symbol);
    frame.symbolAddress = match.captured(4);
    // Our own code is whatever is not a system library.
    frame.inApp = !module.isEmpty() && !module.startsWith(QLatin1String("/lib"))
        && !module.startsWith(QLatin1String("/usr/lib"));
    return frame;
}

} // namespace tessaly
