#pragma once

// xdotool, run to its end, for x11 tests that act as the user through the X server: the events it
// sends reach the program under test through the server, so a test then runs the event loop
// until they have been handled.

#include "tests/support/TaskWait.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace tessaly::test {

// Fails the test when xdotool did not end in time or reported an error.
inline void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(eventDeadlineMs)) << arguments.join(u' ').toStdString();
    ASSERT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString();
}

// Moves the pointer to (x, y) of the root window.
inline void mouseTo(int x, int y)
{
    xdotool({ QStringLiteral("mousemove"), QString::number(x), QString::number(y) });
}

} // namespace tessaly::test
