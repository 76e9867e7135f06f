#include "Core/NextSignal.h"
#include "tests/support/TaskWait.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <memory>

using namespace tessaly;

namespace {

// A plain QObject; renaming it emits a signal.
using Emitter = QObject;

// Waits for one emission and counts how often the coroutine went on.
QCoro::Task<> waitOnce(Emitter *emitter, int *resumed)
{
    co_await nextSignal(emitter, &QObject::objectNameChanged);
    ++*resumed;
}

} // namespace

TEST(NextSignal, TwoEmissionsBeforeTheResumeResumeTheWaiterOnce)
{
    // The fault this guards: a second queued emission reaching a waiter that already moved on.
    Emitter emitter;
    int resumed = 0;
    auto task = waitOnce(&emitter, &resumed);
    emitter.setObjectName(QStringLiteral("a"));
    emitter.setObjectName(QStringLiteral("b"));
    EXPECT_EQ(resumed, 0); // never inside the emitter
    ASSERT_TRUE(test::processEventsUntil([&] { return resumed == 1; }));
    // Let any second queued call run: it must find nothing to resume.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(resumed, 1);
}

TEST(NextSignal, DestroyingTheObjectResumesTheWaiter)
{
    auto emitter = std::make_unique<Emitter>();
    int resumed = 0;
    auto task = waitOnce(emitter.get(), &resumed);
    emitter.reset();
    ASSERT_TRUE(test::processEventsUntil([&] { return resumed == 1; }));
}
