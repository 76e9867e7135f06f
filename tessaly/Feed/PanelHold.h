#pragma once

#include <functional>
#include <memory>

namespace tessaly {

// One unit of the history panel's hold (the panel's presentation count): raised when it is
// taken, lowered exactly once, by release() or, at the latest, when the last copy of it goes.
// A share picker or dialog that ends in a way nobody reported (its window destroyed, a callback
// dropped) so still gives the panel back. Main thread.
class PanelHold {
public:
    // Raises `hold` (true) now; a null `hold` holds nothing.
    static std::shared_ptr<PanelHold> take(std::function<void(bool)> hold);
    explicit PanelHold(std::function<void(bool)> hold);
    ~PanelHold();
    PanelHold(const PanelHold &) = delete;
    PanelHold &operator=(const PanelHold &) = delete;

    // Lowers the hold (false) the first time; later calls do nothing.
    void release();
    bool isHeld() const { return m_held; }

private:
    std::function<void(bool)> m_hold;
    bool m_held = false;
};

} // namespace tessaly
