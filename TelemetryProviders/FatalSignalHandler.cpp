/*
 * Writes a text report from inside a fatal-signal handler and reads such reports back in a later
 * run. install() prepares the path prefix, the header and an alternate stack in static buffers,
 * then registers the handler and arms it. The handler claims the armed flag, writes one file named
 * after the process id and raises the signal again with its default action. pendingReports()
 * parses the same line format, so a change to what the handler writes must be matched there.
 */
#include "TelemetryProviders/FatalSignalHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace tessaly {

namespace {

// A signal added here also needs a case in nameOf(), or its report says "unknown".
constexpr int kFatalSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS };
constexpr int kMaxFrames = 128;
// Holds the handler's locals, among them a path of 4,128 bytes and the array of frame pointers,
// besides what the backtrace calls use.
constexpr size_t kAlternateStackBytes = 64 * 1024;

// Everything the handler writes is prepared here beforehand; the handler only copies.
char g_pathPrefix[4096]; // "<folder>/crash-"
char g_header[2048]; // "build: ...\nchannel: ...\n"
// True while a crash may be recorded. The handler clears it with an exchange, so one arming yields
// at most one report even when several threads crash.
std::atomic<bool> g_armed { false };
alignas(16) char g_alternateStack[kAlternateStackBytes];

size_t length(const char *text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

void writeAll(int fd, const char *text, size_t size)
{
    // write() may take only part of the text, so the rest is offered again. An error ends the
    // attempt quietly and leaves a shorter report.
    while (size > 0) {
        const ssize_t written = ::write(fd, text, size);
        if (written <= 0)
            return;
        text += written;
        size -= size_t(written);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, length(text));
}

// Decimal digits of value into out (at least 21 bytes); returns the text.
const char *decimal(unsigned long value, char *out)
{
    char digits[21];
    int n = 0;
    // Digits come out lowest first and are reversed below: 407 is collected as 7, 0, 4 and written
    // as "407". The do loop runs once even for 0, giving "0".
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = '\0';
    return out;
}

const char *nameOf(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    default:
        return nullptr;
    }
}

void handleFatalSignal(int signal, siginfo_t *, void *)
{
    if (g_armed.exchange(false)) {
        // <prefix><pid>.report
        char path[sizeof(g_pathPrefix) + 32];
        size_t at = 0;
        // Stops at 4,096 characters, leaving 32 bytes for at most 20 digits, the 7 characters of
        // ".report" and the terminator.
        for (const char *p = g_pathPrefix; *p && at < sizeof(path) - 32; ++p)
            path[at++] = *p;
        char number[21];
        for (const char *p = decimal((unsigned long)(::getpid()), number); *p; ++p)
            path[at++] = *p;
        for (const char *p = ".report"; *p; ++p)
            path[at++] = *p;
        path[at] = '\0';
        // Replaces a report left by an earlier process with the same id, but refuses a symbolic
        // link at that name. If opening fails, the signal still takes its default course below.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeText(fd, "signal: ");
            writeText(fd, decimal((unsigned long)signal, number));
            writeText(fd, " ");
            const char *name = nameOf(signal);
            writeText(fd, name ? name : "unknown");
            writeText(fd, "\n");
            writeText(fd, g_header);
            writeText(fd, "backtrace:\n");
            void *frames[kMaxFrames];
            const int count = ::backtrace(frames, kMaxFrames);
            // The first frame is this handler; the crash begins below it.
            if (count > 1)
                ::backtrace_symbols_fd(frames + 1, count - 1, fd);
            writeText(fd, "end\n");
            ::close(fd);
        }
    }
    // The default action ends the process (with a core dump where enabled) once the handler
    // returns: the signal is blocked while it runs.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

bool copyInto(char *target, size_t capacity, const QByteArray &text)
{
    // The terminator needs a byte too: 2,047 bytes fit a buffer of 2,048, while 2,048 are refused
    // and the target stays as it was.
    if (size_t(text.size()) >= capacity)
        return false;
    std::memcpy(target, text.constData(), size_t(text.size()));
    target[text.size()] = '\0';
    return true;
}

// One line of the header: no line breaks from outside.
QByteArray headerValue(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    // The reader splits at line breaks, so a build of "1.2\nsignal: 6" would otherwise overwrite
    // the signal; it is written as "1.2 signal: 6".
    bytes.replace('\n', ' ');
    bytes.replace('\r', ' ');
    return bytes;
}

} // namespace

bool FatalSignalHandler::install(const QString &folder, const QString &build, const QString &channel)
{
    // Disarmed first because a handler from an earlier call may run while the buffers are
    // rewritten. A false return leaves recording off, also when the build and channel do not fit
    // the header.
    g_armed.store(false);
    if (!copyInto(g_pathPrefix, sizeof(g_pathPrefix), QFile::encodeName(folder) + "/crash-"))
        return false;
    if (!copyInto(g_header, sizeof(g_header),
            "build: " + headerValue(build) + "\nchannel: " + headerValue(channel) + "\n"))
        return false;
    // backtrace() loads its unwinder on first use, which is not safe inside a handler.
    void *warmUp[2];
    ::backtrace(warmUp, 2);

    stack_t alternate {};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof(g_alternateStack);
    alternate.ss_flags = 0;
    ::sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &handleFatalSignal;
    // SA_RESETHAND restores the default action on entry, so a later signal of the same kind does
    // not enter the handler again.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        ::sigaction(signal, &action, nullptr);
    // Last, once the buffers, the stack and the handlers are all in place.
    g_armed.store(true);
    return true;
}

void FatalSignalHandler::disarm()
{
    // The handlers stay registered; they skip the report and go on to raise the signal again.
    g_armed.store(false);
}

QString FatalSignalHandler::signalName(int signal)
{
    const char *name = nameOf(signal);
    return name ? QString::fromLatin1(name) : QStringLiteral("signal %1").arg(signal);
}

QList<FatalSignalHandler::Report> FatalSignalHandler::pendingReports(const QString &folder)
{
    QList<Report> reports;
    // Sorting by time puts the newest first, and Reversed turns that into oldest first.
    const QFileInfoList files = QDir(folder).entryInfoList(
        { QStringLiteral("crash-*.report") }, QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    for (const QFileInfo &info : files) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A report is a few kilobytes; anything far larger is not ours.
        const QList<QByteArray> lines = file.read(256 * 1024).split('\n');
        Report report;
        report.file = info.filePath();
        bool inBacktrace = false;
        for (const QByteArray &line : lines) {
            if (inBacktrace) {
                // A report cut short has no such line; the frames read up to that point are kept.
                if (line == "end")
                    break;
                if (!line.isEmpty())
                    report.frames.append(QString::fromUtf8(line));
            } else if (line.startsWith("signal: ")) {
                // From "signal: 11 SIGSEGV" the number 11 is taken and the name is derived from it
                // again. Text that is no number gives 0.
                report.signal = line.mid(8).split(' ').value(0).toInt();
                report.signalName = signalName(report.signal);
            } else if (line.startsWith("build: ")) {
                report.build = QString::fromUtf8(line.mid(7));
            } else if (line.startsWith("channel: ")) {
                report.channel = QString::fromUtf8(line.mid(9));
            } else if (line == "backtrace:") {
                inBacktrace = true;
            }
        }
        // Without a valid signal line the file is left out of the result, but it is not deleted.
        if (report.signal > 0)
            reports.append(report);
    }
    return reports;
}

} // namespace tessaly
