/*
 * Builds a right-aligned button row as a child of the given window; the caller still has to place
 * the bar in its own layout.
 */
#include "tessaly/UIKit/DoneButtonBar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace tessaly {

QWidget *makeDoneButtonBar(QWidget *window)
{
    auto *bar = new QWidget(window);
    bar->setObjectName(QStringLiteral("doneButtonBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 12);
    row->addStretch(1);
    const QString done = QCoreApplication::translate("DoneButtonBar", "Done");
    auto *button = new QPushButton(done, bar);
    button->setObjectName(QStringLiteral("doneButton"));
    button->setToolTip(done);
    button->setAccessibleName(done);
    row->addWidget(button);
    // The guarded pointer turns a click into nothing once the window is gone or when none was
    // given.
    QObject::connect(button, &QPushButton::clicked, bar, [target = QPointer<QWidget>(window)] {
        if (target)
            target->close();
    });
    return bar;
}

} // namespace tessaly
