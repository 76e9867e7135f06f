#pragma once

#include "Core/Clock.h"

#include <QElapsedTimer>

namespace tessaly {

// The real clock: the current time and QTimer-driven calls.
class SystemClock final : public Clock {
public:
    SystemClock();

    QDateTime now() const override;
    std::chrono::milliseconds elapsed() const override;
    Handle scheduleAfter(
        std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) override;

private:
    QElapsedTimer m_started;
};

} // namespace tessaly
