#pragma once

// The data export's sheet and its save dialog as the program shows them, found among the
// application's windows by their object names.

#include "tessaly/Export/DataExportProgressView.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

namespace tessaly::test {

inline DataExportProgressView *openExportSheet()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("TessalyDataExportSheet") && widget->isVisible())
            return qobject_cast<DataExportProgressView *>(widget);
    }
    return nullptr;
}

inline QFileDialog *exportSaveDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("TessalyDataExportSaveDialog") && widget->isVisible())
            return qobject_cast<QFileDialog *>(widget);
    }
    return nullptr;
}

} // namespace tessaly::test
