/*
 * Builds a warning box around a failure count and returns it already shown and in front. It frees
 * itself on closing, so a caller that keeps the pointer needs a guarded one.
 */
#include "tessaly/Maintenance/LibraryCapFailureAlert.h"

#include "tessaly/Maintenance/LibraryCapTexts.h"

#include <QPushButton>

namespace tessaly {

LibraryCapFailureAlert::LibraryCapFailureAlert(int64_t count, QWidget *parent)
    : QMessageBox(
        QMessageBox::Warning, tr("Action Failed"), tr("Action Failed"), QMessageBox::NoButton, parent)
{
    setObjectName(QLatin1String(objectName));
    setTextFormat(Qt::PlainText);
    setInformativeText(LibraryCapTexts::cleanupFailureText(count));
    setAccessibleName(tr("Action Failed"));
    setAccessibleDescription(informativeText());
    QPushButton *ok = addButton(tr("OK"), QMessageBox::RejectRole);
    ok->setAccessibleName(tr("OK"));
    // One button is both default and escape button, so Enter and Escape end the same way.
    setDefaultButton(ok);
    setEscapeButton(ok);
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_DeleteOnClose);
}

LibraryCapFailureAlert *LibraryCapFailureAlert::present(int64_t count, QWidget *parent)
{
    auto *alert = new LibraryCapFailureAlert(count, parent);
    alert->show();
    alert->raise();
    alert->activateWindow();
    return alert;
}

} // namespace tessaly
