#pragma once

#include "tessaly/UIKit/SceneObjects.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QDialog;

namespace tessaly {

// Shows one sheet at a time over a presenting widget: a window-modal dialog holding the content,
// with the presenter's scene objects placed on it, so the sheet works with exactly the objects
// the presenter found. SceneItemSheet drives it from an item.
class SceneSheetHost : public QObject {
    Q_OBJECT
public:
    SceneSheetHost(QWidget *presenter, std::function<void()> onDismiss);
    ~SceneSheetHost() override;

    // The sheet on screen, or null.
    QDialog *sheet() const { return m_sheet; }

protected:
    // Shows `content` (taking ownership) in a new sheet; a sheet already shown is dismissed first.
    void showSheet(QWidget *content);
    // Dismisses the sheet shown, if any.
    void closeSheet();
    // The user closed the current sheet: forget what it showed.
    virtual void sheetClosed() = 0;

private:
    void finished(QDialog *dialog);

    QPointer<QWidget> m_presenter;
    std::function<void()> m_onDismiss;
    QPointer<QDialog> m_sheet;
};

} // namespace tessaly
