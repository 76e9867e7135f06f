#pragma once

#include "Platform/Windowing/PointerZoneSurface.h"

namespace tessaly {

// Records what the zone asked for; a test emits pointerCrossed() itself.
class FakePointerZoneSurface final : public PointerZoneSurface {
    Q_OBJECT
public:
    using PointerZoneSurface::PointerZoneSurface;

    void setArea(const QRegion &area) override
    {
        this->area = area;
        ++areaChanges;
    }

    void setFollowingPointer(bool following) override { this->following = following; }

    QRegion area;
    int areaChanges = 0;
    bool following = false;
};

} // namespace tessaly
