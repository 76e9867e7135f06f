#pragma once

#include "tessaly/Services/AppDelegatePlatform.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

namespace tessaly {

class CloudService;

// A "tessaly://share/…" link the user opened: refused with one message (and nothing asked of
// the cloud) unless it is exactly a share link of this program's cloud; otherwise the cloud
// describes the share and the application delegate accepts it. Main thread.
class ShareLinkOpener : public QObject {
    Q_OBJECT
public:
    // What the opener reaches, all of which the program always has.
    class Host {
    public:
        virtual ~Host() = default;
        // The cloud that describes shares; none while the services are not there.
        virtual CloudService *cloud() = 0;
        // The delegate's acceptance of the described share.
        virtual void accept(ShareMetadata metadata) = 0;
        virtual void showFailureToast(QString message) = 0;
    };

    explicit ShareLinkOpener(Host &host, QObject *parent = nullptr);

    QCoro::Task<> open(QUrl link);

    // What the user reads when the cloud cannot describe the share (unknown, not invited).
    static QString unavailableMessage();

private:
    Host &m_host;
};

} // namespace tessaly
