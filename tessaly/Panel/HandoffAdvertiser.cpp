/*
 * Keeps the platform's current activity in step with one screenshot and remembers the id last
 * offered, so that repeated calls for the same screenshot do not reach the platform again.
 */
#include "tessaly/Panel/HandoffAdvertiser.h"

#include "Platform/Handoff/UserActivityAdvertiser.h"

#include <QLocale>

namespace tessaly {

HandoffAdvertiser::HandoffAdvertiser(UserActivityAdvertiser &platform)
    : m_platform(platform)
{
}

bool HandoffAdvertiser::isAvailable() const
{
    return m_platform.isAvailable();
}

void HandoffAdvertiser::advertise(const std::optional<Screenshot> &shot)
{
    if (!m_platform.isAvailable())
        return;
    if (!shot) {
        m_platform.invalidate();
        m_advertisedID.reset();
        return;
    }
    if (m_advertisedID == shot->id())
        return;
    // An invalid creation date gives an empty title; the activity is offered all the same.
    const QString title = shot->createdAt.isValid() ? QLocale().toString(shot->createdAt, QLocale::LongFormat) : QString();
    m_platform.becomeCurrent(QString::fromLatin1(activityType),
        { { QStringLiteral("screenshotID"), shot->id().toString(QUuid::WithoutBraces).toUpper() } }, title);
    m_advertisedID = shot->id();
}

} // namespace tessaly
