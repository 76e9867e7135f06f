/*
 * Looks for copyable data in recognised text and announces the first item found. notifyIfNeeded
 * does the cheap synchronous checks (switch, text, ids already announced) and starts
 * postDetectedDataNotice, which checks the foreground, the stored row and the authorization in
 * turn before posting. An id is remembered only once the notification service has accepted the
 * notice, so an attempt that ends earlier leaves the screenshot eligible for a later call.
 */
#include "tessaly/Notifications/DetectedDataNotifier.h"

#include "Core/Clock.h"
#include "Core/Logging.h"
#include "Core/RawValueEnum.h"
#include "Intelligence/DetectedDataDetector.h"
#include "Persistence/AppDatabase.h"
#include "tessaly/Notifications/NotificationSettings.h"
#include "tessaly/Notifications/NotificationActionHandler.h"

#include <QPointer>
#include <QSettings>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcOCRContentNotifier, "OCRContentNotifier")

namespace {
// The one spelling of an id in the settings and in request names. The lookup in notifyIfNeeded is
// case-sensitive, so changing the format would make ids already stored unrecognisable.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

DetectedDataNotifier::DetectedDataNotifier(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
}

QString DetectedDataNotifier::noticeTitle(DetectedDataItem::Kind kind)
{
    // Has no default case; a value outside the enumerators falls through to the empty title below.
    switch (kind) {
    case DetectedDataItem::Kind::code:
        return tr("Verification Code Found");
    case DetectedDataItem::Kind::password:
        return tr("Password Found");
    case DetectedDataItem::Kind::iban:
        return tr("Bank Account Number Found");
    case DetectedDataItem::Kind::link:
        return tr("Link Found");
    case DetectedDataItem::Kind::email:
        return tr("Email Address Found");
    case DetectedDataItem::Kind::phone:
        return tr("Phone Number Found");
    case DetectedDataItem::Kind::address:
        return tr("Address Found");
    }
    return {};
}

QString DetectedDataNotifier::noticeBody(const DetectedDataItem &item)
{
    switch (item.kind) {
    case DetectedDataItem::Kind::password:
        return tr("A password was found in your screenshot.");
    case DetectedDataItem::Kind::iban:
        return tr("A bank account number was found in your screenshot.");
    // The remaining kinds show their text. For a password or an IBAN the value travels only in the
    // user info, where the Copy action finds it.
    default:
        return item.display;
    }
}

QStringList DetectedDataNotifier::notifiedScreenshotIDs() const
{
    if (!m_deps.defaults)
        return {};
    const QVariant value = m_deps.defaults->value(QLatin1String(notifiedKey));
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    // The settings file gives back a one-element list as a plain string, and a list as
    // QVariantList; anything else reads as none.
    if (value.typeId() == QMetaType::QString)
        return { value.toString() };
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList ids;
        for (const QVariant &element : value.toList()) {
            // One element that is not a string discards the whole list, not just that element.
            if (element.typeId() != QMetaType::QString)
                return {};
            ids.append(element.toString());
        }
        return ids;
    }
    return {};
}

void DetectedDataNotifier::notifyIfNeeded(const QUuid &id, const std::optional<QString> &text, AppDatabase &database)
{
    if (!m_deps.defaults || !NotificationSettings::detectedDataEnabled(*m_deps.defaults) || !text || text->isEmpty())
        return;
    // Asked before detection, so text of a screenshot already announced is not scanned again.
    if (notifiedScreenshotIDs().contains(uuidText(id)))
        return;
    const std::vector<DetectedDataItem> items = DetectedDataDetector::detectDataItems(*text);
    if (items.empty())
        return;
    // Only the first detected item is announced, even when the text holds several. The id and the
    // item are passed by value because the coroutine outlives this call and its arguments.
    QCoro::Task<> posting = postDetectedDataNotice(id, items.front(), database);
    Q_UNUSED(posting)
}

QCoro::Task<> DetectedDataNotifier::postDetectedDataNotice(QUuid id, DetectedDataItem item, AppDatabase &database)
{
    QPointer<DetectedDataNotifier> self(this);
    // Checked before the row is read, so nothing is fetched for a notice that would not be shown.
    if (m_deps.foregrounded()) {
        qCDebug(lcOCRContentNotifier) << "detected-data notice — skipped (app foregrounded)";
        Q_EMIT noticeFinished(id, false);
        co_return;
    }
    std::optional<Screenshot> row;
    try {
        QCoro::Task<std::optional<Screenshot>> reading = database.screenshot(id, std::nullopt);
        row = co_await std::move(reading);
    } catch (...) {
        // A failed read counts as a missing row, which makes the screenshot unannounceable below.
        row.reset();
    }
    // The read may have outlasted the notifier, and the age check needs its clock.
    if (!self)
        co_return;
    // Private and trashed screenshots stay out of the notification centre, like redacted ones.
    const bool announceable = row && !row->hasRedactions() && !row->isPrivate && !row->trashedAt
        && row->createdAt > m_deps.clock->now().addSecs(-recentSeconds);
    // The age limit is strict: with 600 seconds, at 12:10:00 a screenshot created at 12:00:00 is
    // already too old, while one from 12:00:01 still passes.
    if (!announceable) {
        Q_EMIT noticeFinished(id, false);
        co_return;
    }
    QCoro::Task<NotifierContext::Authorization> asking = m_deps.authorize(
        this, lcOCRContentNotifier(), QStringLiteral("detected-data notice skipped — not authorized"));
    const NotifierContext::Authorization answer = co_await std::move(asking);
    // Denied: not remembered, so a later recognition of this screenshot may still announce it.
    if (answer == NotifierContext::Authorization::denied)
        Q_EMIT noticeFinished(id, false);
    if (answer != NotifierContext::Authorization::granted)
        co_return;
    // Carries the raw value for the Copy button, which NotificationActionHandler looks up under
    // this same key.
    const QVariantMap userInfo { { QString::fromLatin1(NotificationActionHandler::detectedValueKey), item.value } };
    const QString kindName = rawValue(item.kind);
    // The request name contains the screenshot's id, so notices about different screenshots have
    // different names.
    m_deps.postAbout(QStringLiteral("tessaly.detectedData.") + uuidText(id), QString::fromLatin1(category),
        noticeTitle(item.kind), noticeBody(item), row, userInfo, [self, id, kindName](std::optional<uint32_t> posted) {
            if (!self)
                return;
            // A refusal is reported but not remembered, so the same screenshot can be tried again.
            if (!posted) {
                qCCritical(lcOCRContentNotifier).noquote()
                    << "detected-data notice delivery failed: the notification service refused the notice";
                Q_EMIT self->noticeFinished(id, false);
                return;
            }
            // Stored before the signal goes out, so a listener that reads notifiedScreenshotIDs
            // already finds the id.
            self->rememberNotified(id);
            qCInfo(lcOCRContentNotifier).noquote() << QStringLiteral("detected-data notice fired (%1)").arg(kindName);
            Q_EMIT self->noticeFinished(id, true);
        });
}

// Reads the list afresh, appends the id and trims from the front, where the oldest ids are: 2,000
// stored ids plus a new one make 2,001, so one is erased. Needs m_deps.defaults to be set, which
// notifyIfNeeded checks before it starts the posting.
void DetectedDataNotifier::rememberNotified(const QUuid &id)
{
    QStringList ids = notifiedScreenshotIDs();
    ids.append(uuidText(id));
    if (ids.size() > rememberedLimit)
        ids.erase(ids.begin(), ids.begin() + (ids.size() - rememberedLimit));
    m_deps.defaults->setValue(QLatin1String(notifiedKey), ids);
}

} // namespace tessaly
