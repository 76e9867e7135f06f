#pragma once

#include "Intelligence/DetectedDataItem.h"
#include "tessaly/Notifications/NotifierContext.h"
#include "tessaly/Store/OCRContentNotifier.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>


namespace tessaly {

// Tells the user when the text recognised in a screenshot just taken holds data worth copying (a
// verification code, a link, an address...): one notice per screenshot, with "Copy" and "Open".
// A screenshot is announced at most once, also across launches: the ids of announced ones are
// kept in the settings (the newest 2,000). Only screenshots younger than ten minutes are
// announced; redacted, private and trashed ones never are.
//
// What the notice carries: the kind as its title, the item's text as its body except for
// passwords and IBANs (the kind only, so that no secret shows on screen or reaches the
// notification service), the thumbnail's private copy. The value to copy stays in this process.
//
// Main thread.
class DetectedDataNotifier : public QObject, public OCRContentNotifier {
    Q_OBJECT
public:
    static constexpr const char *notifiedKey = "OCRContentNotifier.notifiedScreenshotIDs";
    static constexpr int rememberedLimit = 2000;
    static constexpr int64_t recentSeconds = 600;
    static constexpr const char *category = "DETECTED_DATA";

    using Dependencies = NotifierContext;

    explicit DetectedDataNotifier(Dependencies deps, QObject *parent = nullptr);

    void notifyIfNeeded(const QUuid &id, const std::optional<QString> &text, AppDatabase &database) override;

    static QString noticeTitle(DetectedDataItem::Kind kind);
    // The body: the item's text, or for a password or an IBAN a line that names the kind only.
    static QString noticeBody(const DetectedDataItem &item);
    // The announced ids, oldest first (an unreadable value reads as none).
    QStringList notifiedScreenshotIDs() const;

Q_SIGNALS:
    // A notice was handed over (tests follow the asynchronous part through it); `delivered` is
    // false when nothing was posted for the screenshot.
    void noticeFinished(QUuid id, bool delivered);

private:
    QCoro::Task<> postDetectedDataNotice(QUuid id, DetectedDataItem item, AppDatabase &database);
    void rememberNotified(const QUuid &id);

    Dependencies m_deps;
};

} // namespace tessaly
