#pragma once

#include "tessaly/UIKit/SymbolIcon.h"

#include <QString>

namespace tessaly {

// One background operation as the interface names it: a stable id, its kind, the text shown and
// its symbol.
struct ActivityOp {
    enum class Kind { download, index, upload };
    QString id;
    Kind kind = Kind::download;
    QString label;
    SymbolIcon systemImage = SymbolIcon::captureFull;
    friend bool operator==(const ActivityOp &, const ActivityOp &) = default;
};

} // namespace tessaly
