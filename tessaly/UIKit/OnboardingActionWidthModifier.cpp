/*
 * Puts the action into a new row without a parent, which the caller has to place or delete.
 */
#include "tessaly/UIKit/OnboardingActionWidthModifier.h"

#include "tessaly/UIKit/CentredWidthRow.h"

#include <QHBoxLayout>
#include <QWidget>

namespace tessaly {

QWidget *OnboardingActionWidthModifier::wrap(QWidget *action)
{
    auto *row = new QWidget;
    row->setLayout(centredWidthRow(action, maximumWidth));
    return row;
}

} // namespace tessaly
