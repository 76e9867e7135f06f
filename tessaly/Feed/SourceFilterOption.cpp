#include "tessaly/Feed/SourceFilterOption.h"

#include <QCoreApplication>

namespace tessaly {

const std::vector<SourceFilterOption> &SourceFilterOption::all()
{
    using S = Screenshot::Source;
    static const std::vector<SourceFilterOption> options = {
        { QCoreApplication::translate("SourceFilterOption", "All"), std::nullopt, "square.grid.2x2.fill" },
        { QCoreApplication::translate("SourceFilterOption", "iPhone"), S::iphone, "iphone" },
        { QCoreApplication::translate("SourceFilterOption", "iPad"), S::ipad, "ipad" },
        { QCoreApplication::translate("SourceFilterOption", "Mac"), S::macos, "desktopcomputer" },
        { QCoreApplication::translate("SourceFilterOption", "Watch"), S::watch, "applewatch" },
        { QCoreApplication::translate("SourceFilterOption", "CarPlay"), S::carplay, "car.fill" },
    };
    return options;
}

} // namespace tessaly
