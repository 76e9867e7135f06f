#include "tessaly/Feed/SourceFilterOption.h"

#include <QCoreApplication>

namespace tessaly {

const std::vector<SourceFilterOption> &SourceFilterOption::all()
{
    using O = ScreenshotOrigin;
    // The stored device families stay as they are; the choices are what a user of this desktop
    // knows about each screenshot: made here, made on another of their computers, or read in.
    static const std::vector<SourceFilterOption> options = {
        { QCoreApplication::translate("SourceFilterOption", "All"), std::nullopt, SFIcon::sourceAllFill },
        { QCoreApplication::translate("SourceFilterOption", "This computer"), O::thisComputer,
            SFIcon::sourceMac },
        { QCoreApplication::translate("SourceFilterOption", "Other computers"), O::otherComputers,
            SFIcon::captureFull },
        { QCoreApplication::translate("SourceFilterOption", "Imported"), O::imported, SFIcon::folder },
    };
    return options;
}

} // namespace tessaly
