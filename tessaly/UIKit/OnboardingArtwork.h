#pragma once

#include "Platform/Appearance/ColorScheme.h"

#include <QRectF>
#include <QString>

class QPainter;

namespace tessaly {

// The pictures at the top of the onboarding slides, drawn as vectors in the kit's colours, so they
// follow light and dark and stay sharp at any device pixel ratio. Each slide's illustration name
// ("onb-slide-welcome", "onb-slide-shortcuts", …) picks its scene: a card on the accent tint with
// a small drawing of what the slide teaches.
struct OnboardingArtwork {
    // Whether `name` has a scene of its own (the others get the plain card).
    static bool hasScene(const QString &name);
    // Draws `name`'s scene into `frame`.
    static void paint(QPainter &painter, const QString &name, const QRectF &frame, ColorScheme scheme);
};

} // namespace tessaly
