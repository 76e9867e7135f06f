#pragma once

#include "tessaly/Notifications/NotifierContext.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>

namespace tessaly {

// Confirms an accepted share with a notice of fixed wording, "Share Accepted" / "You now have
// access to a shared screenshot"; its Open action opens the shared screenshot. One notice per
// screenshot: accepting the same share again replaces it, different screenshots stand side by
// side. Posts only while the share-invite switch is on and never while a window of the program is
// in use. The notice carries the screenshot's id and nothing else (no picture).
//
// The application delegate calls notifyAccepted() each time an accepted share has been resolved
// to its screenshot. Main thread.
class ShareInviteNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr const char *requestPrefix = "tessaly.shareInvite.";
    static constexpr const char *category = "SHARE_INVITE";

    // Uses the notice handler, the settings and the foreground test of `context`.
    explicit ShareInviteNotifier(NotifierContext context, QObject *parent = nullptr);

    // Returns at once; the notice is decided on and posted on a later turn of the event loop, so
    // the windows visible then decide. Nothing at all while the switch is off.
    void notifyAccepted(QUuid screenshotID);

    static QString noticeTitle();
    static QString noticeBody();
    // "tessaly.shareInvite." and the id in upper-case hyphenated form.
    static QString requestOf(QUuid screenshotID);

Q_SIGNALS:
    // The desktop took the notice (tests follow the asynchronous part through these).
    void noticePosted(QUuid screenshotID);
    // The notice was not posted: a window in use, or the desktop refused it.
    void noticeSkipped(QUuid screenshotID);

private:
    QCoro::Task<> postShareAcceptedNotice(QUuid screenshotID);

    NotifierContext m_context;
};

} // namespace tessaly
