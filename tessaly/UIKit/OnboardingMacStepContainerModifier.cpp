#include "tessaly/UIKit/OnboardingMacStepContainerModifier.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace tessaly {

namespace {
constexpr int fillStretch = 1000;
}

QWidget *OnboardingMacStepContainerModifier::wrap(QWidget *content)
{
    auto *container = new QWidget;
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(margin, margin, margin, margin);
    content->setMaximumWidth(maximumWidth);
    content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
    // Centred by equal stretches on both sides, growing to its limit first; at the top, with
    // the rest of the height below it.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(content, fillStretch);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return container;
}

} // namespace tessaly
