#pragma once

#include <QObject>

namespace tessaly {

// Notices that the system is short of memory, for caches that can give memory back.
class MemoryPressureSource : public QObject {
    Q_OBJECT
public:
    enum class Level { warning, critical };
    Q_ENUM(Level)

    using QObject::QObject;
    ~MemoryPressureSource() override = default;

Q_SIGNALS:
    // Emitted when pressure rises to a level (not again while it stays there).
    void pressureRaised(tessaly::MemoryPressureSource::Level level);
};

} // namespace tessaly
