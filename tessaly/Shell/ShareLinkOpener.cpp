/*
 * Turns an opened link into metadata for the application delegate. open() validates the link, asks
 * the host for a cloud, awaits the share's description and hands the result to the host. A refused
 * link or a failed description ends in a toast, a missing cloud in an empty acceptance.
 */
#include "tessaly/Shell/ShareLinkOpener.h"

#include "Platform/Cloud/CloudService.h"
#include "Sharing/ShareLink.h"
#include "Sharing/ShareManager.h"

#include <QPointer>

namespace tessaly {

ShareLinkOpener::ShareLinkOpener(Host &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
}

QString ShareLinkOpener::unavailableMessage()
{
    return tr("That share isn't available to you.");
}

namespace {

ShareMetadata::ParticipantStatus statusOf(CloudParticipantAcceptance acceptance)
{
    switch (acceptance) {
    case CloudParticipantAcceptance::pending:
        return ShareMetadata::ParticipantStatus::pending;
    case CloudParticipantAcceptance::accepted:
        return ShareMetadata::ParticipantStatus::accepted;
    case CloudParticipantAcceptance::removed:
        return ShareMetadata::ParticipantStatus::removed;
    }
    // With no default label above, compilers can warn about an enumerator without a case; such a
    // value comes out as unknown.
    return ShareMetadata::ParticipantStatus::unknown;
}

} // namespace

QCoro::Task<> ShareLinkOpener::open(QUrl link)
{
    QPointer<ShareLinkOpener> self(this);
    const Result<QUrl> shareURL = ShareLink::shareURL(link);
    if (!shareURL) {
        qCWarning(ShareManager::logger()).noquote()
            << QStringLiteral("openShareLink: refused: %1").arg(shareURL.error().message);
        m_host.showFailureToast(ShareLink::refusalMessage());
        co_return;
    }
    CloudService *cloud = m_host.cloud();
    if (!cloud) {
        // The delegate's acceptance says that sharing is not configured, in its own words.
        m_host.accept(ShareMetadata {});
        co_return;
    }
    QPointer<CloudService> guarded(cloud);
    QCoro::Task<CloudResult<CloudShareMetadata>> describing = cloud->fetchShareMetadata(*shareURL);
    const CloudResult<CloudShareMetadata> described = co_await describing;
    // The coroutine's frame can outlive the opener. m_host is read through `this`, so this check
    // has to come before any use of it after the await.
    if (!self)
        co_return;
    if (!described) {
        qCWarning(ShareManager::logger()).noquote()
            << QStringLiteral("openShareLink: the share was not described: %1")
                   .arg(described.error().description());
        m_host.showFailureToast(unavailableMessage());
        co_return;
    }
    ShareMetadata metadata;
    metadata.participantStatus = statusOf(described->participant.acceptance);
    metadata.rootRecordName = described->share.rootRecordID.recordName;
    // ShareAcceptorAdapter::accept() needs this field: without it the metadata is rejected with
    // invalidArguments.
    metadata.cloud = described.value();
    m_host.accept(std::move(metadata));
}

} // namespace tessaly
