/*
 * Supplies the wording of the restore dialog and maps its ways of closing onto the pending
 * request, so that just the destructive choice reaches the caller's callback.
 */
#include "tessaly/UIKit/RestoreOriginalConfirmation.h"

namespace tessaly {

QString RestoreOriginalConfirmation::title()
{
    return tr("Restore Original?");
}

QString RestoreOriginalConfirmation::message(bool isSharedEitherWay)
{
    if (isSharedEitherWay)
        return tr("This stops sharing and replaces the edited copy on this device with the picture as "
                  "captured, before any redaction. Anyone it was shared with loses access.");
    return tr("This replaces the edited copy on this device with the picture as captured, before any "
              "redaction.");
}

ConfirmationDialog::Texts RestoreOriginalConfirmation::texts(const PendingRestoreOriginal &request) const
{
    return { title(), message(request.isSharedEitherWay), tr("Restore Original") };
}

void RestoreOriginalConfirmation::chooseDestructive(const PendingRestoreOriginal &request)
{
    // Copied out first, because the request is a reference that may not outlive the clear.
    // Clearing before the call keeps a request posted by the callback from being the one cleared.
    const auto onConfirm = request.onConfirm;
    clearIfPending(request);
    // Calling an empty std::function throws, so a request without a callback is just cleared.
    if (onConfirm)
        onConfirm();
}

void RestoreOriginalConfirmation::chooseCancel(const PendingRestoreOriginal &request)
{
    clearIfPending(request);
}

void RestoreOriginalConfirmation::dismissedOtherwise(const PendingRestoreOriginal &request)
{
    clearIfPending(request);
}
} // namespace tessaly
