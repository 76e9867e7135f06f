/*
 * Keeps a hand-set flag and announces changes to it through the base class's signal, so listeners
 * can be driven without a desktop.
 */
#pragma once

#include "Platform/Appearance/MotionPreferenceSource.h"

namespace tessaly {

// A preference the test sets by hand.
class FakeMotionPreferenceSource final : public MotionPreferenceSource {
    Q_OBJECT
public:
    explicit FakeMotionPreferenceSource(bool reduce = false, QObject *parent = nullptr)
        : MotionPreferenceSource(parent)
        , m_reduce(reduce)
    {
    }

    bool reduceMotion() const override { return m_reduce; }
    void setReduceMotion(bool reduce)
    {
        if (reduce == m_reduce)
            return;
        // Stored before the signal, so a slot calling reduceMotion() reads the new value.
        m_reduce = reduce;
        Q_EMIT reduceMotionChanged(reduce);
    }

private:
    bool m_reduce;
};

} // namespace tessaly
