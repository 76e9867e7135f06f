#pragma once

// The log lines a program in the test process writes, kept for tests to wait for what leaves no
// other trace (a sound asked of the desktop, a pointer entry the program declined). Lines go on
// to the handler that was installed before.

#include "tests/support/TaskWait.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

namespace tessaly::test {

class RecordedLogLines {
public:
    RecordedLogLines()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&RecordedLogLines::handle);
    }
    ~RecordedLogLines()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    RecordedLogLines(const RecordedLogLines &) = delete;
    RecordedLogLines &operator=(const RecordedLogLines &) = delete;

    // The number of lines so far: a mark for the calls below.
    qsizetype mark() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines.size();
    }
    // Whether a line written after `from` contains `text`.
    bool containsSince(qsizetype from, const QString &text) const
    {
        QMutexLocker lock(&m_mutex);
        for (qsizetype i = from; i < m_lines.size(); ++i) {
            if (m_lines.at(i).contains(text))
                return true;
        }
        return false;
    }
    // The lines written after `from` that start with `prefix`, whole.
    QStringList linesStartingWith(const QString &prefix, qsizetype from = 0) const
    {
        QMutexLocker lock(&m_mutex);
        QStringList found;
        for (qsizetype i = from; i < m_lines.size(); ++i) {
            if (m_lines.at(i).startsWith(prefix))
                found.append(m_lines.at(i));
        }
        return found;
    }
    // Runs the event loop until such a line arrives; false when none did within `ms`.
    bool waitForSince(qsizetype from, const QString &text, int ms = eventDeadlineMs) const
    {
        return processEventsUntil([&] { return containsSince(from, text); }, ms);
    }

private:
    static RecordedLogLines *&instance()
    {
        static RecordedLogLines *current = nullptr;
        return current;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (RecordedLogLines *self = instance()) {
            {
                QMutexLocker lock(&self->m_mutex);
                self->m_lines.append(message);
            }
            if (self->m_previous)
                self->m_previous(type, context, message);
        }
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace tessaly::test
