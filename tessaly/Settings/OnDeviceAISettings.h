#pragma once

#include "Intelligence/IntelligenceCapabilities.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tessaly {

// The "On-device AI" card: until the capabilities are known only its sentence; then the
// language model's status line above it and one row per capability under it. Main thread; the
// capabilities are read on a worker because asking the model may wait on its server.
class OnDeviceAISettings : public QWidget {
    Q_OBJECT
public:
    using ReadCapabilities = std::function<IntelligenceCapabilities()>;

    explicit OnDeviceAISettings(ReadCapabilities read, QWidget *parent = nullptr);

    // Reads the capabilities again (each time the window comes on screen).
    QCoro::Task<> loadCapabilities();
    void setCapabilities(const IntelligenceCapabilities &capabilities);

    const std::optional<IntelligenceCapabilities> &capabilities() const { return m_capabilities; }
    QLabel *statusLine() const { return m_status; }
    // The capability rows shown, in order (their accessible names read title, text and state).
    QList<QWidget *> rows() const;

Q_SIGNALS:
    void capabilitiesLoaded();

private:
    QWidget *makeRow(const struct OnDeviceAICapabilityRow &row);

    ReadCapabilities m_read;
    std::optional<IntelligenceCapabilities> m_capabilities;
    QLabel *m_status = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
};

} // namespace tessaly
