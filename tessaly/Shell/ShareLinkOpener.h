#pragma once

#include "tessaly/Services/AppDelegatePlatform.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>

namespace tessaly {

class CloudService;

// A "tessaly://share/…" link the user opened: refused with one message (and nothing asked of
// the cloud) unless it is exactly a share link of this program's cloud; otherwise the cloud
// describes the share and the application delegate accepts it. Main thread.
class ShareLinkOpener : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::function<CloudService *()> cloud;
        // The delegate's acceptance of the described share.
        std::function<void(ShareMetadata)> accept;
        std::function<void(QString)> showFailureToast;
    };

    explicit ShareLinkOpener(Dependencies dependencies, QObject *parent = nullptr);

    QCoro::Task<> open(QUrl link);

    // What the user reads when the cloud cannot describe the share (unknown, not invited).
    static QString unavailableMessage();

private:
    Dependencies m_deps;
};

} // namespace tessaly
