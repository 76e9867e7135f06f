#include "tessaly/UIKit/OnboardingMacActionWidthModifier.h"

#include <QHBoxLayout>
#include <QWidget>

namespace tessaly {

namespace {
constexpr int fillStretch = 1000;
}

QWidget *OnboardingMacActionWidthModifier::wrap(QWidget *action)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    action->setMaximumWidth(maximumWidth);
    action->setSizePolicy(QSizePolicy::Expanding, action->sizePolicy().verticalPolicy());
    // Centred by equal stretches on both sides; the action's larger stretch lets it grow to its
    // limit first.
    layout->addStretch(1);
    layout->addWidget(action, fillStretch);
    layout->addStretch(1);
    return row;
}

} // namespace tessaly
