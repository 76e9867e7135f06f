#pragma once

#include "Platform/Cloud/CloudDatabase.h"
#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudShare.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

namespace tessaly {

class CloudAssetStore;

// The account as the cloud reports it; the numbers follow the account statuses the sync code
// was written against.
enum class CloudAccountState {
    couldNotDetermine = 0,
    available = 1,
    restricted = 2,
    noAccount = 3,
    temporarilyUnavailable = 4,
};

// One cloud back-end as the program sees it: the signed-in account, its two databases, its
// asset store, share acceptance and pushes. Chosen at run time (an embedded container folder,
// or a server); nothing above this interface sees how it stores anything.
//
// Lives on the thread that created it (the main thread in the program); its calls may run
// their work on threads of their own and resume the caller on its thread.
class CloudService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // "iCloud.halvrn7.tessaly" for ours; share URLs of another container are refused.
    virtual QString containerIdentifier() const = 0;

    virtual QCoro::Task<CloudResult<CloudAccountState>> accountStatus() = 0;
    // The account name of whoever is signed in (notAuthenticated, 9, when nobody is).
    virtual QCoro::Task<CloudResult<QString>> currentUserName() = 0;

    virtual CloudDatabase &privateDatabase() = 0;
    virtual CloudDatabase &sharedDatabase() = 0;
    virtual CloudAssetStore &assetStore() = 0;

    // What a share URL points to; unknownItem (11) for an unknown share, badContainer (5) for a
    // URL of another container. Nothing of the share's records is fetched.
    virtual QCoro::Task<CloudResult<CloudShareMetadata>> fetchShareMetadata(QUrl url) = 0;
    // Accepts: only an invited participant or anyone through a public link; the share's zone
    // then appears in the shared database.
    virtual QCoro::Task<CloudResult<CloudShare>> acceptShare(CloudShareMetadata metadata) = 0;

Q_SIGNALS:
    // Signed in, out or switched: callers drop what they hold for the old account.
    void accountChanged();
    // Another writer changed something in this scope (never emitted for our own writes): the
    // counterpart of a push notification.
    void remoteChangeNoticed(tessaly::CloudDatabaseScope scope);
};

} // namespace tessaly
