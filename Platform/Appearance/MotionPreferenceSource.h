#pragma once

#include <QObject>

namespace tessaly {

// Whether the desktop wants motion reduced: windows then appear and go at once instead of
// sliding. reduceMotionChanged() is emitted only when the answer changes. Main thread.
class MotionPreferenceSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MotionPreferenceSource() override = default;

    virtual bool reduceMotion() const = 0;

Q_SIGNALS:
    void reduceMotionChanged(bool reduce);
};

} // namespace tessaly
