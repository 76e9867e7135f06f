#pragma once

#include "Platform/HotKeys/KeyGrabber.h"

#include <QSet>

#include <utility>

namespace tessaly {

// Key grabs for tests: combinations marked taken refuse a grab, press() plays a key press of a
// grabbed combination.
class FakeKeyGrabber : public KeyGrabber {
    Q_OBJECT
public:
    using Combination = std::pair<uint32_t, int>;

    explicit FakeKeyGrabber(QObject *parent = nullptr);

    bool isAvailable() const override { return m_available; }
    GrabResult grab(uint32_t keysym, int modifiers) override;
    void release(uint32_t keysym, int modifiers) override;

    void setAvailable(bool available) { m_available = available; }
    void markTaken(uint32_t keysym, int modifiers) { m_taken.insert({ keysym, modifiers }); }
    bool holds(uint32_t keysym, int modifiers) const { return m_held.contains({ keysym, modifiers }); }
    int heldCount() const { return int(m_held.size()); }
    // Emits pressed() when the combination is held; true when it was.
    bool press(uint32_t keysym, int modifiers);

private:
    bool m_available = true;
    QSet<Combination> m_taken;
    QSet<Combination> m_held;
};

} // namespace tessaly
