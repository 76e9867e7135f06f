#include "tessaly/UIKit/SceneSheetHost.h"

#include <QDialog>
#include <QVBoxLayout>

namespace tessaly {

SceneSheetHost::SceneSheetHost(QWidget *presenter, std::function<void()> onDismiss)
    : QObject(presenter)
    , m_presenter(presenter)
    , m_onDismiss(std::move(onDismiss))
{
}

SceneSheetHost::~SceneSheetHost()
{
    // The sheet goes with its host, without running the host's actions any more.
    if (m_sheet) {
        m_sheet->disconnect(this);
        delete m_sheet.data();
    }
}

void SceneSheetHost::showSheet(QWidget *content)
{
    if (QDialog *previous = m_sheet) {
        // Replaced, not closed by the user: dismissed, but the new item stays.
        m_sheet = nullptr;
        previous->reject();
    }
    auto *dialog = new QDialog(m_presenter);
    dialog->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    if (m_presenter)
        SceneObjects::capture(m_presenter).apply(dialog);
    dialog->setAccessibleName(content->accessibleName().isEmpty() ? content->windowTitle() : content->accessibleName());
    dialog->setWindowTitle(content->windowTitle());
    connect(dialog, &QDialog::finished, this, [this, dialog] { finished(dialog); });
    m_sheet = dialog;
    // Window-modal and non-blocking: no nested event loop.
    dialog->open();
}

void SceneSheetHost::closeSheet()
{
    if (m_sheet)
        m_sheet->reject();
}

void SceneSheetHost::finished(QDialog *dialog)
{
    if (dialog == m_sheet) {
        m_sheet = nullptr;
        sheetClosed();
    }
    dialog->hide();
    dialog->deleteLater();
    if (m_onDismiss)
        m_onDismiss();
}

} // namespace tessaly
