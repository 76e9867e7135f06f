/*
 * Marks a widget with a dynamic property and lets an accessibility factory answer for marked
 * widgets with an empty, invisible interface. Changing the mark installs the factory on first use,
 * then drops an interface of the wrong kind so that the next query builds the right one.
 */
#include "tessaly/UIKit/AccessibilityHiding.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace tessaly {

namespace {
const char hiddenProperty[] = "tessalyAccessibilityHidden";

class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::NoRole)
    {
    }
    QAccessible::State state() const override
    {
        // Starts from the base state, so the other flags still follow the widget.
        QAccessible::State hidden = QAccessibleWidget::state();
        hidden.invisible = true;
        hidden.focusable = false;
        return hidden;
    }
    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
};

QAccessibleInterface *hiddenFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && isHiddenFromAccessibility(widget))
        return new HiddenAccessible(widget);
    // Null means this factory does not answer for the object, and Qt goes on to its other
    // factories.
    return nullptr;
}
} // namespace

void hideFromAccessibility(QWidget *widget)
{
    setHiddenFromAccessibility(widget, true);
}

void setHiddenFromAccessibility(QWidget *widget, bool hidden)
{
    static const bool installed = [] {
        QAccessible::installFactory(hiddenFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Has to be set before the query below: when no interface exists yet, the query makes one
    // through hiddenFactory(), which reads this property.
    widget->setProperty(hiddenProperty, hidden);
    if (hidden)
        widget->setAccessibleName(QString());
    // An interface made before the change would keep answering for the widget as it was.
    if (QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(widget);
        existing && (dynamic_cast<HiddenAccessible *>(existing) != nullptr) != hidden)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

bool isHiddenFromAccessibility(const QWidget *widget)
{
    return hasAccessibilityMark(widget, hiddenProperty);
}

bool hasAccessibilityMark(const QObject *object, const char *mark)
{
    const QList<QByteArray> marks = object->dynamicPropertyNames();
    for (const QByteArray &name : marks) {
        if (name == mark)
            return object->property(mark).toBool();
    }
    return false;
}

} // namespace tessaly
