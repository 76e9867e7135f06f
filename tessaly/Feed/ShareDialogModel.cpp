/*
 * Holds one share and changes it by sending an edited copy to the cloud. An edit copies the share,
 * alters the copy and hands it to save, which replaces the held share only with the one the
 * service answers, so a refused save leaves the old state in place. The busy flag lets one save or
 * stop run at a time, and further edits meanwhile are dropped, not queued. After a successful stop
 * the model refuses edits for good.
 */
#include "tessaly/Feed/ShareDialogModel.h"

#include "Platform/Cloud/ContainerAccounts.h"
#include "Sharing/ShareLink.h"
#include "Sharing/ShareManager.h"

#include <QPointer>

#include <algorithm>

namespace tessaly {

// The link is read from the member, because the parameter has been moved from by then; this relies
// on m_share being declared before m_link.
ShareDialogModel::ShareDialogModel(CloudShare share, Services services, QObject *parent)
    : QObject(parent)
    , m_share(std::move(share))
    , m_services(std::move(services))
    , m_link(ShareLink::fromShareURL(m_share.url))
{
}

// A participant marked removed can still be in the share; it is skipped here but found again by
// invite.
std::vector<CloudShareParticipant> ShareDialogModel::people() const
{
    std::vector<CloudShareParticipant> found;
    for (const CloudShareParticipant &participant : m_share.participants) {
        if (participant.role == CloudParticipantRole::privateUser && participant.userName != m_share.ownerName
            && participant.acceptance != CloudParticipantAcceptance::removed)
            found.push_back(participant);
    }
    return found;
}

void ShareDialogModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT changed();
}

// Checks for a running save first, so a dropped call leaves the problem text as it was. A
// malformed name and the owner's own name are refused without asking the cloud.
void ShareDialogModel::invite(const QString &userName, CloudSharePermission permission)
{
    const QString name = userName.trimmed();
    if (m_busy || m_stopped)
        return;
    if (!ContainerAccounts::isValidUserName(name) || name == m_share.ownerName) {
        m_problem = tr("\"%1\" isn't an account name this cloud knows.").arg(name);
        Q_EMIT changed();
        return;
    }
    // Needs no signal of its own: save turns busy on, which emits changed.
    m_problem.clear();
    CloudShare next = m_share;
    const auto existing = std::find_if(next.participants.begin(), next.participants.end(),
        [&](const CloudShareParticipant &p) { return p.userName == name; });
    // Inviting a known name updates its entry instead of adding a second one. Someone who accepted
    // stays accepted and only gets the new permission; someone removed becomes pending again.
    if (existing != next.participants.end()) {
        existing->permission = permission;
        existing->acceptance = existing->acceptance == CloudParticipantAcceptance::removed
            ? CloudParticipantAcceptance::pending
            : existing->acceptance;
    } else {
        next.participants.push_back(
            { name, CloudParticipantRole::privateUser, permission, CloudParticipantAcceptance::pending });
    }
    save(std::move(next));
}

void ShareDialogModel::setPermission(const QString &userName, CloudSharePermission permission)
{
    if (m_busy || m_stopped)
        return;
    // A name that is not on the share alters nothing, but the share is still saved.
    CloudShare next = m_share;
    for (CloudShareParticipant &participant : next.participants) {
        if (participant.userName == userName)
            participant.permission = permission;
    }
    save(std::move(next));
}

void ShareDialogModel::remove(const QString &userName)
{
    if (m_busy || m_stopped)
        return;
    CloudShare next = m_share;
    // Takes the entry out of the list altogether instead of marking it removed.
    std::erase_if(next.participants, [&](const CloudShareParticipant &p) {
        return p.userName == userName && p.role == CloudParticipantRole::privateUser;
    });
    save(std::move(next));
}

void ShareDialogModel::setPublicLink(bool on)
{
    // publicLink() is true for any permission but none, so turning on a link that already allows
    // editing does not lower it to read-only.
    if (m_busy || m_stopped || on == publicLink())
        return;
    CloudShare next = m_share;
    next.publicPermission = on ? CloudSharePermission::readOnly : CloudSharePermission::none;
    save(std::move(next));
}

void ShareDialogModel::copyLink()
{
    if (!m_link.isEmpty() && m_services.copyToClipboard)
        m_services.copyToClipboard(m_link);
}

// Callers do not await this. The task runs at once up to its first suspension, so busy is already
// set when invite or remove returns.
QCoro::Task<> ShareDialogModel::save(CloudShare next)
{
    QPointer<ShareDialogModel> self(this);
    setBusy(true);
    QCoro::Task<CloudResult<CloudShare>> saving = m_services.saveShare(std::move(next));
    CloudResult<CloudShare> saved = co_await saving;
    // The dialog, and the model with it, may have been destroyed during the wait; no member may be
    // touched then.
    if (!self)
        co_return;
    // Set directly, not through setBusy, so listeners get one changed with busy off and the new
    // share already in place.
    m_busy = false;
    if (!saved) {
        Q_EMIT changed();
        Q_EMIT failed(std::make_exception_ptr(ShareManager::CloudFailure(saved.error())));
        co_return;
    }
    m_share = std::move(saved).value();
    m_link = ShareLink::fromShareURL(m_share.url);
    Q_EMIT changed();
}

void ShareDialogModel::stopSharing()
{
    if (m_busy || m_stopped)
        return;
    runStop();
}

QCoro::Task<> ShareDialogModel::runStop()
{
    QPointer<ShareDialogModel> self(this);
    setBusy(true);
    std::exception_ptr failure;
    try {
        QCoro::Task<> stopping = m_services.stopSharing();
        co_await stopping;
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked after both outcomes, so a model that is gone reports neither a stop nor a failure.
    if (!self)
        co_return;
    m_busy = false;
    if (failure) {
        Q_EMIT changed();
        Q_EMIT failed(failure);
        co_return;
    }
    // Set before the signals: the dialog's finished handler asks hasStopped() to tell a stop from
    // a plain close.
    m_stopped = true;
    Q_EMIT changed();
    Q_EMIT stopped();
}

} // namespace tessaly
