/*
 * Ties a spin box to the capture delay setting in both directions. An edit is written to the
 * setting, and a change of the setting is shown in the box; both go through show(), which mutes
 * the box while setting it so that a displayed value is not written back.
 */
#include "tessaly/Settings/CaptureDelayRow.h"

#include "tessaly/App/AppSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace tessaly {

CaptureDelayRow::CaptureDelayRow(AppSettings &settings, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(tr("Capture delay"), this);
    layout->addWidget(label);
    layout->addStretch(1);
    m_stepper = new QSpinBox(this);
    m_stepper->setObjectName(QStringLiteral("captureDelayStepper"));
    m_stepper->setRange(0, maximumDelay);
    m_stepper->setSingleStep(1);
    // Qt shows this text in place of the minimum, so 0 reads "None" while 3 reads "3s".
    m_stepper->setSpecialValueText(tr("None"));
    m_stepper->setSuffix(tr("s"));
    m_stepper->setAccessibleName(tr("Capture delay"));
    const QString help = tr("Number of seconds to count down before a capture fires");
    m_stepper->setToolTip(help);
    label->setToolTip(help);
    label->setBuddy(m_stepper);
    layout->addWidget(m_stepper);
    // A stored delay outside the range shows at its nearest end; it is not rewritten until changed.
    show(std::clamp(settings.captureDelay(), 0, maximumDelay));
    // The settings object is captured by reference and must outlive this row. The box already
    // holds the value here; show() brings its accessible description up to date.
    connect(m_stepper, &QSpinBox::valueChanged, this, [this, &settings](int seconds) {
        settings.setCaptureDelay(seconds);
        show(seconds);
    });
    // A delay of 9 set elsewhere shows as 5 while the setting keeps 9.
    connect(&settings, &AppSettings::captureDelayChanged, this,
        [this](int seconds) { show(std::clamp(seconds, 0, maximumDelay)); });
}

QString CaptureDelayRow::accessibleValue(int seconds)
{
    return seconds < 1 ? tr("None") : tr("%1 seconds").arg(seconds);
}

void CaptureDelayRow::show(int seconds)
{
    {
        // Without this, setValue() would emit valueChanged and the clamped value would overwrite
        // the stored one.
        const QSignalBlocker quiet(m_stepper);
        m_stepper->setValue(seconds);
    }
    m_stepper->setAccessibleDescription(accessibleValue(seconds) + QStringLiteral(". ")
        + tr("Number of seconds to count down before a capture fires"));
}

} // namespace tessaly
