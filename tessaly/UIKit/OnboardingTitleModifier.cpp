#include "tessaly/UIKit/OnboardingTitleModifier.h"

#include "tessaly/UIKit/AccessibilityHiding.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>

namespace tessaly {

namespace {
const char headingProperty[] = "tessalyAccessibleHeading";

// Qt reads a label as static text; a label marked as a heading is read with the heading role.
QAccessibleInterface *headingFactory(const QString &, QObject *object)
{
    auto *label = qobject_cast<QLabel *>(object);
    if (!label || !hasAccessibilityMark(label, headingProperty))
        return nullptr;
    return new QAccessibleWidget(label, QAccessible::Heading, label->text());
}

void installHeadingFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
} // namespace

OnboardingTitleModifier *OnboardingTitleModifier::apply(QLabel *title)
{
    return new OnboardingTitleModifier(title);
}

OnboardingTitleModifier::OnboardingTitleModifier(QLabel *title)
    : QObject(title)
    , m_title(title)
{
    installHeadingFactory();
    title->setProperty(headingProperty, true);
    // Qt may already hold the label's static-text interface (it makes one when the text is set);
    // drop it so the heading interface is made at the next query.
    if (QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(title);
        existing && existing->role() != QAccessible::Heading)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
    title->setTextFormat(Qt::PlainText);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    title->setWordWrap(true); // after the size policy: it marks the policy height-for-width
    if (title->accessibleName().isEmpty())
        title->setAccessibleName(title->text());
    fitLines();
    title->installEventFilter(this);
    m_shown = title->isVisible();
    if (m_shown)
        evaluate();
}

void OnboardingTitleModifier::fitLines()
{
    const QMargins margins = m_title->contentsMargins();
    m_title->setMaximumHeight(maximumLines * m_title->fontMetrics().lineSpacing() + margins.top() + margins.bottom());
}

void OnboardingTitleModifier::setStepFocusContext(std::optional<OnboardingStepFocusContext> context)
{
    if (context == m_context)
        return;
    m_context = context;
    if (m_shown)
        evaluate();
}

bool OnboardingTitleModifier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_title) {
        if (event->type() == QEvent::Show && !m_shown) {
            m_shown = true;
            evaluate();
        } else if (event->type() == QEvent::FontChange) {
            fitLines();
        }
    }
    return QObject::eventFilter(watched, event);
}

void OnboardingTitleModifier::evaluate()
{
    if (!m_context || !m_context->isCurrent())
        return;
    m_focused = true;
    if (QAccessible::isActive()) {
        QAccessibleEvent focus(m_title, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
    Q_EMIT accessibilityFocusTaken();
}

} // namespace tessaly
