#pragma once

#include "tests/support/TaskWait.h"
#include "tests/support/TessalyProcessEnvironment.h"
#include "tests/support/Xdotool.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <functional>

namespace tessaly::test {

// How long an x11 test waits for the event it asserts: generous, for loaded machines.
constexpr int processWaitMs = eventDeadlineMs;

// Runs the event loop until `condition` holds; false when it did not within `ms`.
inline bool waitUntil(const std::function<bool()> &condition, int ms = processWaitMs)
{
    return processEventsUntil(condition, ms);
}

// Makes `home` one whose onboarding is done, so that capture and the panel are live from the
// start.
inline void finishOnboarding(const QString &home)
{
    QDir().mkpath(home + QStringLiteral("/config/halvrn7"));
    QFile settings(home + QStringLiteral("/config/halvrn7/Tessaly.conf"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nmacOnboardingDone=true\nonboardingDone=true\n");
}

// The log that a copy of the program started by another (a verb, the session bus) writes into
// the library's folder below `home`, read as it grows.
class LibraryLog {
public:
    explicit LibraryLog(const QString &home)
        : m_file(home + QStringLiteral("/library/Tessaly/logs/tessaly.log"))
    {
    }
    // Waits for `line` in the log.
    bool waitFor(const QString &line)
    {
        return waitUntil([&] {
            if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
                return false;
            m_text += QString::fromUtf8(m_file.readAll());
            return m_text.contains(line);
        });
    }
    std::string text() const { return m_text.toStdString(); }

private:
    QFile m_file;
    QString m_text;
};

// One running `tessaly` (TESSALY_EXECUTABLE) with a private home; its log lines are collected
// from its output.
class TessalyProcess {
public:
    explicit TessalyProcess(const QString &home)
    {
        m_env = tessalyProcessEnvironment(home);
        process.setProcessEnvironment(m_env);
        process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~TessalyProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(processWaitMs))
                process.kill();
        }
    }

    // Adds `extra` to the environment of the program and of the copies runOther() starts.
    void addEnvironment(const QProcessEnvironment &extra)
    {
        m_env.insert(extra);
        process.setProcessEnvironment(m_env);
    }

    void start(const QStringList &arguments = {})
    {
        process.start(QStringLiteral(TESSALY_EXECUTABLE), arguments);
    }
    // Starts the program and waits until its tray icon is installed and its library is open.
    void startUntilReady(const QStringList &arguments = {})
    {
        start(arguments);
        ASSERT_TRUE(waitForLog(QStringLiteral("status item installed"))) << log.toStdString();
        ASSERT_TRUE(waitForLog(QStringLiteral("library opened"))) << log.toStdString();
    }
    // Waits for `text` in the log after position `from` (what came before does not count).
    bool waitForLog(const QString &text, qsizetype from = 0)
    {
        return waitUntil([&] {
            log += QString::fromUtf8(process.readAll());
            return log.indexOf(text, from) >= 0;
        });
    }
    // The log's length now: a mark for waitForLog().
    qsizetype mark()
    {
        log += QString::fromUtf8(process.readAll());
        return log.size();
    }
    // Waits for the program to end and checks that it quit in order: a normal exit with code 0,
    // after closing its library.
    void expectOrderlyQuit()
    {
        ASSERT_TRUE(process.waitForFinished(processWaitMs)) << log.toStdString();
        log += QString::fromUtf8(process.readAll());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("quit: services stopped, database closed"))) << log.toStdString();
    }
    // Runs another copy of the program with `arguments` in the same environment; its exit code
    // (-1: did not end, -2: crashed).
    int runOther(const QStringList &arguments)
    {
        QProcess other;
        other.setProcessEnvironment(m_env);
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(QStringLiteral(TESSALY_EXECUTABLE), arguments);
        if (!other.waitForFinished(processWaitMs))
            return -1;
        otherLog = QString::fromUtf8(other.readAll());
        return other.exitStatus() == QProcess::NormalExit ? other.exitCode() : -2;
    }
    static int runTool(const QStringList &arguments, QString *output = nullptr)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(processWaitMs);
        if (output)
            *output = QString::fromUtf8(tool.readAllStandardOutput());
        return tool.exitCode();
    }
    // The visible windows of our class whose name matches `name` (a regular expression; any
    // when empty).
    static QStringList visibleWindows(const QString &name = {})
    {
        QString found;
        QStringList arguments { QStringLiteral("search"), QStringLiteral("--onlyvisible") };
        if (name.isEmpty())
            arguments << QStringLiteral("--classname") << QStringLiteral("tessaly");
        else
            arguments << QStringLiteral("--name") << name;
        runTool(arguments, &found);
        return found.split(u'\n', Qt::SkipEmptyParts);
    }
    // The tray icon: the small window of our class (the tray host embeds it).
    static QString trayIconWindow()
    {
        QString windows;
        runTool(
            { QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("tessaly") }, &windows);
        for (const QString &window : windows.split(u'\n', Qt::SkipEmptyParts)) {
            QString geometry;
            runTool({ QStringLiteral("getwindowgeometry"), window }, &geometry);
            const QRegularExpressionMatch size
                = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(geometry);
            // Small both ways: the anchor tab at the screen edge is narrow too, but taller.
            if (size.hasMatch() && size.captured(1).toInt() < 64 && size.captured(2).toInt() < 50)
                return window;
        }
        return {};
    }

    QProcess process;
    QString log;
    QString otherLog;

private:
    QProcessEnvironment m_env;
};

} // namespace tessaly::test
