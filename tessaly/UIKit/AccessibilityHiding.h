#pragma once

class QWidget;

namespace tessaly {

// Keeps a purely decorative widget (a texture, an icon tile beside its text, artwork) out of
// what assistive technology reads: its accessible object reports itself invisible, with no name,
// no description and no children, so a screen reader passes over it. The widget itself still
// draws. Main thread.
void hideFromAccessibility(QWidget *widget);
bool isHiddenFromAccessibility(const QWidget *widget);

} // namespace tessaly
