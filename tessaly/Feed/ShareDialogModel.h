#pragma once

#include "Platform/Cloud/CloudError.h"
#include "Platform/Cloud/CloudShare.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <vector>

namespace tessaly {

// What the share dialog shows and changes of one share the user owns: the people invited (by
// their cloud account name) with read-only or read-write access, the public link, the link to
// send, and Stop Sharing. Every change is saved to the cloud at once; a refused save ends the
// dialog with that failure. Main thread.
class ShareDialogModel : public QObject {
    Q_OBJECT
public:
    struct Services {
        // Saves the share (people, public link) and answers the stored share or the cloud's error.
        std::function<QCoro::Task<CloudResult<CloudShare>>(CloudShare)> saveShare;
        // Withdraws the share and clears the row; throws on failure.
        std::function<QCoro::Task<>()> stopSharing;
        // Puts the link on the clipboard.
        std::function<void(QUrl)> copyToClipboard;
    };

    ShareDialogModel(CloudShare share, Services services, QObject *parent = nullptr);

    // Everyone on the share but its owner, in the order invited.
    std::vector<CloudShareParticipant> people() const;
    bool publicLink() const { return m_share.publicPermission != CloudSharePermission::none; }
    // The program's link to the share ("tessaly://share/…"); empty when the share has no URL.
    QUrl link() const { return m_link; }
    const CloudShare &share() const { return m_share; }
    // A save or the stop is in flight: the dialog takes no other change meanwhile.
    bool isBusy() const { return m_busy; }
    // Why the last invitation was not sent (a name the cloud cannot know); empty otherwise.
    QString problem() const { return m_problem; }
    // Someone can reach the screenshot: a person invited or the public link on.
    bool isShared() const { return !people().empty() || publicLink(); }
    bool hasStopped() const { return m_stopped; }

    void invite(const QString &userName, CloudSharePermission permission);
    void setPermission(const QString &userName, CloudSharePermission permission);
    void remove(const QString &userName);
    void setPublicLink(bool on);
    void copyLink();
    void stopSharing();

Q_SIGNALS:
    void changed();
    // A save or the stop failed: the dialog ends with this failure.
    void failed(std::exception_ptr error);
    // Sharing stopped: the dialog ends without an outcome.
    void stopped();

private:
    QCoro::Task<> save(CloudShare next);
    QCoro::Task<> runStop();
    void setBusy(bool busy);

    CloudShare m_share;
    Services m_services;
    QUrl m_link;
    bool m_busy = false;
    bool m_stopped = false;
    QString m_problem;
};

} // namespace tessaly
