#pragma once

#include <QObject>
#include <QRegion>

namespace tessaly {

// An invisible area of the desktop that notices the pointer crossing its edges: it takes no
// paint, never shows in a capture, and reports only that the pointer came in or went out, so
// the owner re-reads the pointer itself. Rectangles are in Qt's global coordinates. Main thread.
class PointerZoneSurface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PointerZoneSurface() override = default;

    // The area that notices the pointer, above every other window; an empty region notices
    // nothing.
    virtual void setArea(const QRegion &area) = 0;
    // While on, every move of the pointer anywhere on the desktop reports pointerCrossed() as
    // well: for the stretches of the zone that no surface may cover (other programs' windows
    // beside a shown panel), and only while the pointer is in one of them.
    virtual void setFollowingPointer(bool following) = 0;

Q_SIGNALS:
    // The pointer entered or left one of the area's rectangles.
    void pointerCrossed();
};

} // namespace tessaly
