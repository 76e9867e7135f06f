#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace tessaly::test {

// Sets TZ for one test (POSIX rules, so no zone database is needed) and restores it after.
class TimeZoneGuard {
public:
    explicit TimeZoneGuard(const char *tz)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_old(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    ~TimeZoneGuard()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    TimeZoneGuard(const TimeZoneGuard &) = delete;
    TimeZoneGuard &operator=(const TimeZoneGuard &) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace tessaly::test
