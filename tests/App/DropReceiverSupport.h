#pragma once

// Another program that takes drops: a second process of this test executable runs
// FeedDragReceiver.PrintsWhatIsDropped, shows a window and prints what lands on it (XDND), as any
// other program would receive it. And the user's drag gesture, sent through the X server.

#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace tessaly::test {

struct Receiver {
    // `at`: where its window goes; empty for its own place.
    explicit Receiver(const QString &at = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TESSALY_DROP_RECEIVER"), QStringLiteral("1"));
        if (!at.isEmpty())
            environment.insert(QStringLiteral("TESSALY_DROP_RECEIVER_AT"), at);
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=FeedDragReceiver.PrintsWhatIsDropped") });
    }
    ~Receiver()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool waitReady()
    {
        return processEventsUntil(
            [&] {
                output += QString::fromUtf8(process.readAllStandardOutput());
                const auto match = QRegularExpression(QStringLiteral("ready (\\d+) (\\d+)")).match(output);
                if (match.hasMatch())
                    centre = QPoint(match.captured(1).toInt(), match.captured(2).toInt());
                return match.hasMatch();
            },
            eventDeadlineMs);
    }
    bool waitDrop()
    {
        return processEventsUntil(
            [&] {
                output += QString::fromUtf8(process.readAllStandardOutput());
                return output.contains(QStringLiteral("--png--"));
            },
            eventDeadlineMs);
    }
    QStringList files() const
    {
        return output.section(QStringLiteral("--uris--\n"), 1)
            .section(QStringLiteral("--png--"), 0, 0)
            .split(u'\n', Qt::SkipEmptyParts);
    }
    qlonglong pngSize() const
    {
        return QRegularExpression(QStringLiteral("--png-- (\\d+)")).match(output).captured(1).toLongLong();
    }
    QProcess process;
    QString output;
    QPoint centre;
};

// The user's gesture, as one xdotool run: onto the row, press, move off in small steps, over to
// `to`, then `finish` (release, or Escape and release). The caller owns the process.
inline QProcess *dragGesture(QPoint from, QPoint to, const QStringList &finish)
{
    QStringList script { QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
        QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousedown"), QStringLiteral("1") };
    for (int step = 1; step <= 3; ++step)
        script << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mousemove")
               << QString::number(from.x() + 4 * step) << QString::number(from.y());
    for (int step = 1; step <= 6; ++step) {
        const QPoint at = from + (to - from) * step / 6;
        script << QStringLiteral("sleep") << QStringLiteral("0.15") << QStringLiteral("mousemove")
               << QString::number(at.x()) << QString::number(at.y());
    }
    script << QStringLiteral("sleep") << QStringLiteral("0.3") << finish;
    auto *tool = new QProcess;
    tool->start(QStringLiteral("xdotool"), script);
    return tool;
}

} // namespace tessaly::test
