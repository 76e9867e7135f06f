#pragma once

#include "VisionTypes/Screenshot.h"

#include <QUuid>

#include <optional>

namespace tessaly {

class UserActivityAdvertiser;

// Offers the screenshot the user looks at in the panel to the user's other devices, as the
// activity "com.halvrn7.tessaly.viewScreenshot" with "screenshotID"; withdraws it when the panel
// hides. Where the desktop has no such hand-over (Linux) it reports unavailable and advertises
// nothing. Main thread.
class HandoffAdvertiser {
public:
    static constexpr const char *activityType = "com.halvrn7.tessaly.viewScreenshot";

    explicit HandoffAdvertiser(UserActivityAdvertiser &platform);

    bool isAvailable() const;
    void advertise(const std::optional<Screenshot> &shot);
    const std::optional<QUuid> &advertisedID() const { return m_advertisedID; }

private:
    UserActivityAdvertiser &m_platform;
    std::optional<QUuid> m_advertisedID;
};

} // namespace tessaly
