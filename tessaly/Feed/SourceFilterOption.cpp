#include "tessaly/Feed/SourceFilterOption.h"

#include <QCoreApplication>

namespace tessaly {

const std::vector<SourceFilterOption> &SourceFilterOption::all()
{
    using S = Screenshot::Source;
    // The stored source values are kept; the names are this desktop's. Captures made here (and
    // on the user's other computers) are stored as computer screenshots; the other families
    // come only from imported files the classifier recognised.
    static const std::vector<SourceFilterOption> options = {
        { QCoreApplication::translate("SourceFilterOption", "All"), std::nullopt, "square.grid.2x2.fill" },
        { QCoreApplication::translate("SourceFilterOption", "Phones"), S::iphone, "iphone" },
        { QCoreApplication::translate("SourceFilterOption", "Tablets"), S::ipad, "ipad" },
        { QCoreApplication::translate("SourceFilterOption", "Computers"), S::macos, "desktopcomputer" },
        { QCoreApplication::translate("SourceFilterOption", "Watches"), S::watch, "applewatch" },
        { QCoreApplication::translate("SourceFilterOption", "Car displays"), S::carplay, "car.fill" },
    };
    return options;
}

} // namespace tessaly
