#include "tessaly/UIKit/OnboardingStepContainerModifier.h"

#include "tessaly/UIKit/CentredWidthRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace tessaly {

QWidget *OnboardingStepContainerModifier::wrap(QWidget *content)
{
    auto *container = new QWidget;
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(margin, margin, margin, margin);
    // At the top, with the rest of the height below it.
    layout->addLayout(centredWidthRow(content, maximumWidth));
    layout->addStretch(1);
    return container;
}

} // namespace tessaly
