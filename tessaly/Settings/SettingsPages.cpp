#include "tessaly/Settings/SettingsPages.h"

#include <QVBoxLayout>
#include <QWidget>

namespace tessaly {

QWidget *SettingsPages::column(const QList<QWidget *> &cards)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    for (QWidget *card : cards)
        if (card)
            layout->addWidget(card);
    layout->addStretch(1);
    return page;
}

} // namespace tessaly
