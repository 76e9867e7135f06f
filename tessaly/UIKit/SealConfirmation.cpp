/*
 * Supplies the seal dialog's wording and turns its outcome into one callback on the request. Every
 * outcome records the request's id before running a callback, and a dismissal waits one event-loop
 * turn and then checks that id, so a button press and the closing that comes with it count as one
 * answer.
 */
#include "tessaly/UIKit/SealConfirmation.h"

#include <QTimer>

namespace tessaly {

QString SealConfirmation::title(SealConfirmationKind kind)
{
    return kind == SealConfirmationKind::save ? tr("Seal This Edit?") : tr("Seal This Screenshot?");
}

QString SealConfirmation::message(SealConfirmationKind kind, bool isParticipant)
{
    // Sharing is decided first, so isParticipant has no effect on its text.
    if (kind == SealConfirmationKind::share)
        return tr("This screenshot has edits. Sharing bakes them into the file for everyone who can see it. "
                  "You can still Restore Original for your own copy later.");
    if (isParticipant)
        return tr("This screenshot is shared. Saving bakes this edit into the file for everyone who can see "
                  "it \u2014 the original can't be recovered.");
    return tr("This screenshot is shared. Saving bakes this edit into the file for everyone who can see it. "
              "You can still Restore Original for your own copy later.");
}

ConfirmationDialog::Texts SealConfirmation::texts(const PendingSealConfirmation &request) const
{
    return { title(request.kind), message(request.kind, request.isParticipant),
        request.kind == SealConfirmationKind::save ? tr("Save and Seal") : tr("Share and Seal") };
}

void SealConfirmation::chooseDestructive(const PendingSealConfirmation &request)
{
    // Recorded before onConfirm runs, so a dismissal check that fires during the callback already
    // finds the request answered.
    m_resolvedID = request.id;
    clearIfPending(request);
    if (request.onConfirm)
        request.onConfirm();
}

void SealConfirmation::chooseCancel(const PendingSealConfirmation &request)
{
    m_resolvedID = request.id;
    clearIfPending(request);
    if (request.onCancel)
        request.onCancel();
}

// The lambda copies the request, since the reference may not last until the next turn.
void SealConfirmation::dismissedOtherwise(const PendingSealConfirmation &request)
{
    // One turn later, so that an answer given in the same turn counts first.
    QTimer::singleShot(0, &context(), [this, request] {
        // After a click on the confirm button the ids match and onCancel is skipped; after a plain
        // dismissal they differ and the request is cancelled.
        if (m_resolvedID == request.id)
            return;
        m_resolvedID = request.id;
        clearIfPending(request);
        if (request.onCancel)
            request.onCancel();
    });
}
} // namespace tessaly
