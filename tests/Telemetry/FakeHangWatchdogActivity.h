#pragma once

#include "TelemetryProviders/HangWatchdogActivity.h"

#include <atomic>
#include <functional>
#include <memory>

namespace tessaly::test {

// The GUI thread's loop played by hand: wake() is the thread taking something up (waking, or an
// event starting), block() its going back to wait. The test keeps a Control after handing the
// activity to a watchdog.
class FakeHangWatchdogActivity final : public HangWatchdogActivity {
public:
    struct Control {
        std::function<void()> awake;
        std::function<void()> aboutToBlock;
        std::atomic<bool> watching { false };
        void wake() const
        {
            if (watching && awake)
                awake();
        }
        void block() const
        {
            if (watching && aboutToBlock)
                aboutToBlock();
        }
    };

    explicit FakeHangWatchdogActivity(std::shared_ptr<Control> control)
        : m_control(std::move(control))
    {
    }
    void watch(std::function<void()> awake, std::function<void()> aboutToBlock) override
    {
        m_control->awake = std::move(awake);
        m_control->aboutToBlock = std::move(aboutToBlock);
        m_control->watching = true;
    }
    void unwatch() override { m_control->watching = false; }

private:
    std::shared_ptr<Control> m_control;
};

} // namespace tessaly::test
