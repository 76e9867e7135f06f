/*
 * Turns the Screenshot enums for source and upload state into translated display names. In both
 * overloads one enumerator breaks out of the switch to the final return, so a value outside the
 * enum also gets a name.
 */
#include "tessaly/Detail/ScreenshotSourceName.h"

#include <QCoreApplication>

namespace tessaly {

QString ScreenshotSourceName::of(Screenshot::Source source)
{
    // The struct is no QObject and has no tr of its own, so this fixes the translation context by
    // hand.
    const auto tr
        = [](const char *text) { return QCoreApplication::translate("ScreenshotSourceName", text); };
    switch (source) {
    case Screenshot::Source::iphone:
        return tr("Phone");
    case Screenshot::Source::ipad:
        return tr("Tablet");
    case Screenshot::Source::macos:
        return tr("Computer");
    case Screenshot::Source::watch:
        return tr("Watch");
    case Screenshot::Source::carplay:
        return tr("Car display");
    case Screenshot::Source::unknown:
        break;
    }
    return tr("Other");
}

QString ScreenshotSourceName::of(Screenshot::SyncState state)
{
    const auto tr
        = [](const char *text) { return QCoreApplication::translate("ScreenshotSourceName", text); };
    switch (state) {
    case Screenshot::SyncState::pending:
        return tr("Pending upload");
    case Screenshot::SyncState::uploaded:
        return tr("In the cloud");
    case Screenshot::SyncState::failed:
        break;
    }
    return tr("Upload failed");
}

} // namespace tessaly
