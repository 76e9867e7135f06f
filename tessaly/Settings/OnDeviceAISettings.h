#pragma once

#include "Intelligence/IntelligenceCapabilities.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QVBoxLayout;

namespace tessaly {

// The "On-device AI" card: until the capabilities are known only its sentence; then the
// language model's status line above it and one row per capability under it. With the settings
// given, the local model server's address and model name under them, stored as they are edited
// (used from the program's next start), with a line that tests the connection. Main thread; the
// capabilities are read on a worker because asking the model may wait on its server; the test
// is a request the event loop carries.
class OnDeviceAISettings : public QWidget {
    Q_OBJECT
public:
    using ReadCapabilities = std::function<IntelligenceCapabilities()>;

    explicit OnDeviceAISettings(ReadCapabilities read, QSettings *defaults = nullptr, QWidget *parent = nullptr);

    // Reads the capabilities again (each time the window comes on screen).
    QCoro::Task<> loadCapabilities();
    void setCapabilities(const IntelligenceCapabilities &capabilities);

    const std::optional<IntelligenceCapabilities> &capabilities() const { return m_capabilities; }
    QLabel *statusLine() const { return m_status; }
    // The capability rows shown, in order (their accessible names read title, text and state).
    QList<QWidget *> rows() const;
    // Null without settings.
    QLineEdit *serverAddress() const { return m_address; }
    QLineEdit *modelName() const { return m_model; }
    QPushButton *testConnectionButton() const { return m_test; }
    QLabel *testResult() const { return m_testResult; }
    // Tests the address and model name as they stand in the fields.
    QCoro::Task<> testConnection();

Q_SIGNALS:
    void capabilitiesLoaded();
    void connectionTested();

private:
    QWidget *makeRow(const struct OnDeviceAICapabilityRow &row);
    QWidget *makeServerSection();
    void store(const QString &key, const QString &value);

    ReadCapabilities m_read;
    std::optional<IntelligenceCapabilities> m_capabilities;
    QLabel *m_status = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QSettings *m_defaults = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_model = nullptr;
    QPushButton *m_test = nullptr;
    QLabel *m_testResult = nullptr;
};

} // namespace tessaly
