/*
 * Shares the width 1 : 1000 : 1, so at 1002 px each side gets about 1 px until the widget reaches
 * its maximum and the side stretches take the rest.
 */
#include "tessaly/UIKit/CentredWidthRow.h"

#include <QHBoxLayout>
#include <QWidget>

namespace tessaly {

QHBoxLayout *centredWidthRow(QWidget *widget, int maximumWidth)
{
    constexpr int fillStretch = 1000;
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    widget->setMaximumWidth(maximumWidth);
    widget->setSizePolicy(QSizePolicy::Expanding, widget->sizePolicy().verticalPolicy());
    row->addStretch(1);
    row->addWidget(widget, fillStretch);
    row->addStretch(1);
    return row;
}

} // namespace tessaly
