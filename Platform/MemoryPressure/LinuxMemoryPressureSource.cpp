#include "Platform/MemoryPressure/LinuxMemoryPressureSource.h"

#include "Core/Clock.h"
#include "Core/Logging.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcMemoryPressure, "memorypressure")

QList<QByteArray> LinuxMemoryPressureSource::triggers()
{
    return { QByteArrayLiteral("some 150000 1000000"), QByteArrayLiteral("some 300000 2000000") };
}

int LinuxMemoryPressureSource::openKernelTrigger(const QString &path, const QByteArray &trigger)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // A write to any other file would "succeed" without ever firing.
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) {
        ::close(fd);
        return -1;
    }
    // The kernel reads the threshold as a C string: the terminating zero goes with it.
    if (::write(fd, trigger.constData(), size_t(trigger.size()) + 1) != trigger.size() + 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

LinuxMemoryPressureSource &LinuxMemoryPressureSource::shared()
{
    static LinuxMemoryPressureSource *source = new LinuxMemoryPressureSource(Clock::system());
    return *source;
}

LinuxMemoryPressureSource::LinuxMemoryPressureSource(
    Clock &clock, QString path, std::chrono::milliseconds pollInterval, QObject *parent, TriggerOpener opener)
    : MemoryPressureSource(parent)
    , m_clock(clock)
    , m_path(std::move(path))
    , m_pollInterval(pollInterval)
{
    arm(opener);
    if (!m_trigger)
        schedule();
}

LinuxMemoryPressureSource::~LinuxMemoryPressureSource()
{
    delete m_trigger;
    if (m_triggerFd >= 0)
        ::close(m_triggerFd);
}

void LinuxMemoryPressureSource::arm(const TriggerOpener &opener)
{
    if (!opener)
        return;
    for (const QByteArray &trigger : triggers()) {
        const int fd = opener(m_path, trigger);
        if (fd < 0)
            continue;
        m_triggerFd = fd;
        m_armedTrigger = trigger;
        m_trigger = new QSocketNotifier(qintptr(fd), QSocketNotifier::Exception, this);
        connect(m_trigger, &QSocketNotifier::activated, this, &LinuxMemoryPressureSource::triggerFired);
        qCDebug(lcMemoryPressure).noquote() << "pressure trigger armed:" << QString::fromLatin1(trigger);
        return;
    }
    qCDebug(lcMemoryPressure).noquote() << "pressure triggers refused; reading" << m_path << "every"
                                        << m_pollInterval.count() << "ms";
}

std::optional<LinuxMemoryPressureSource::Stall> LinuxMemoryPressureSource::parse(const QByteArray &text)
{
    Stall stall;
    bool sawSome = false;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2 || !fields[1].startsWith("avg10="))
            continue;
        bool ok = false;
        const double value = fields[1].mid(6).toDouble(&ok);
        if (!ok)
            continue;
        if (fields[0] == "some") {
            stall.someAvg10 = value;
            sawSome = true;
        } else if (fields[0] == "full") {
            stall.fullAvg10 = value;
        }
    }
    if (!sawSome)
        return std::nullopt;
    return stall;
}

std::optional<MemoryPressureSource::Level> LinuxMemoryPressureSource::levelFor(const Stall &stall)
{
    if (stall.fullAvg10 >= criticalFullAvg10)
        return Level::critical;
    if (stall.someAvg10 >= warningSomeAvg10)
        return Level::warning;
    return std::nullopt;
}

void LinuxMemoryPressureSource::raise(std::optional<Level> level)
{
    const bool rose = level && (!m_lastLevel || int(*level) > int(*m_lastLevel));
    m_lastLevel = level;
    if (rose)
        Q_EMIT pressureRaised(*level);
}

void LinuxMemoryPressureSource::poll()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const std::optional<Stall> stall = parse(file.readAll());
    if (!stall)
        return;
    raise(levelFor(*stall));
}

bool LinuxMemoryPressureSource::recentFiring() const
{
    return m_lastFiring && m_lastFiring->msecsTo(m_clock.now()) < std::chrono::milliseconds(confirmWithin).count();
}

void LinuxMemoryPressureSource::triggerFired()
{
    ++m_firings;
    // The trigger has seen at least 15% of a window stalled. The 10-second averages lag behind
    // it: when they already show the pressure they also tell how bad it is; otherwise only a
    // firing soon after the one before makes it a warning.
    std::optional<Level> level;
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        if (const std::optional<Stall> stall = parse(file.readAll()))
            level = levelFor(*stall);
    }
    if (!level && recentFiring())
        level = Level::warning;
    m_lastFiring = m_clock.now();
    if (level)
        raise(level);
    else
        qCDebug(lcMemoryPressure) << "pressure trigger fired once: waiting for it to last";
    // Follow the pressure until it has passed, so that a later rise is announced again.
    schedule();
}

void LinuxMemoryPressureSource::schedule()
{
    if (m_pollScheduled)
        return;
    m_pollScheduled = true;
    m_clock.scheduleAfter(m_pollInterval, this, [this] {
        m_pollScheduled = false;
        poll();
        if (!m_trigger || m_lastLevel || recentFiring())
            schedule();
    });
}

} // namespace tessaly
