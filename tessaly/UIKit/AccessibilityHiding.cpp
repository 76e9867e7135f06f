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
    return nullptr;
}
} // namespace

void hideFromAccessibility(QWidget *widget)
{
    static const bool installed = [] {
        QAccessible::installFactory(hiddenFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(hiddenProperty, true);
    widget->setAccessibleName(QString());
    // An interface made before the widget was marked would keep answering for it.
    if (QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(widget);
        existing && !dynamic_cast<HiddenAccessible *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

bool isHiddenFromAccessibility(const QWidget *widget)
{
    // Asked for every widget whose accessible interface is made (each widget of a window that
    // shows): the mark is looked for among the widget's own few dynamic properties first, as
    // property() would search every declared property of the widget's class and its bases.
    const QList<QByteArray> marks = widget->dynamicPropertyNames();
    for (const QByteArray &mark : marks) {
        if (mark == hiddenProperty)
            return widget->property(hiddenProperty).toBool();
    }
    return false;
}

} // namespace tessaly
