#pragma once

#include <QString>

namespace tessaly {

class AppSettings;
enum class PanelEdge;

// Texts the panel's windows share.
struct PanelChrome {
    // The stored text of an edge ("panel.edge"). Only the exact text "left" reads as left; a
    // missing value and any other text (capitals included) read as right, the default.
    static PanelEdge edgeFromRawValue(const QString &raw);
    static QString edgeRawValue(PanelEdge edge);
};

} // namespace tessaly
