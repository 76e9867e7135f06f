/*
 * Maps a panel edge to its stored text and back, so that left and right each survive the round
 * trip.
 */
#include "tessaly/App/PanelChrome.h"

#include "tessaly/App/AppSettings.h"

namespace tessaly {

PanelEdge PanelChrome::edgeFromRawValue(const QString &raw)
{
    return raw == QStringLiteral("left") ? PanelEdge::left : PanelEdge::right;
}

QString PanelChrome::edgeRawValue(PanelEdge edge)
{
    return edge == PanelEdge::left ? QStringLiteral("left") : QStringLiteral("right");
}

} // namespace tessaly
