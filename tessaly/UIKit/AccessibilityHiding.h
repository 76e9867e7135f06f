#pragma once

class QObject;
class QWidget;

namespace tessaly {

// Keeps a purely decorative widget (a texture, an icon tile beside its text, artwork) out of
// what assistive technology reads: its accessible object reports itself invisible, with no name,
// no description and no children, so a screen reader passes over it. The widget itself still
// draws. Main thread.
void hideFromAccessibility(QWidget *widget);
// Hides the widget as above, or reads it again as a plain widget (without the name hiding
// cleared), for a widget that is decoration only at times.
void setHiddenFromAccessibility(QWidget *widget, bool hidden);
bool isHiddenFromAccessibility(const QWidget *widget);

// Whether `object` carries the dynamic property `mark` set to true. Asked for every widget whose
// accessible interface is made (each widget of a window that shows), so the object's own few
// dynamic properties are looked through first: property() would search every declared property
// of its class and its bases before them.
bool hasAccessibilityMark(const QObject *object, const char *mark);

} // namespace tessaly
