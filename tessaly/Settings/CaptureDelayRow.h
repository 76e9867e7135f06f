#pragma once

#include <QWidget>

class QSpinBox;

namespace tessaly {

class AppSettings;

// "Capture delay": the countdown before a capture fires, 0 ("None") to 5 seconds in steps of one,
// written to the setting at once (the next capture reads it). Records nothing.
class CaptureDelayRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumDelay = 5;

    explicit CaptureDelayRow(AppSettings &settings, QWidget *parent = nullptr);

    QSpinBox *stepper() const { return m_stepper; }
    // "None" for 0, else the number and " seconds".
    static QString accessibleValue(int seconds);

private:
    void show(int seconds);

    QSpinBox *m_stepper = nullptr;
};

} // namespace tessaly
