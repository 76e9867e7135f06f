#include "tessaly/Feed/SourceFilterOption.h"

#include <QCoreApplication>

namespace tessaly {

const std::vector<SourceFilterOption> &SourceFilterOption::all()
{
    using O = ScreenshotOrigin;
    // The stored device families stay as they are; the choices are what a user of this desktop
    // knows about each screenshot: made here, made on another of their computers, or read in.
    static const std::vector<SourceFilterOption> options = {
        { QCoreApplication::translate("SourceFilterOption", "All"), std::nullopt, SymbolIcon::sourceAllFill },
        { QCoreApplication::translate("SourceFilterOption", "This computer"), O::thisComputer,
            SymbolIcon::sourceMac },
        { QCoreApplication::translate("SourceFilterOption", "Other computers"), O::otherComputers,
            SymbolIcon::captureFull },
        { QCoreApplication::translate("SourceFilterOption", "Imported"), O::imported, SymbolIcon::folder },
    };
    return options;
}

} // namespace tessaly
