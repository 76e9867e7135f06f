/*
 * Gathers batches of screenshots from other devices into a pending count and a newest candidate,
 * then turns them into one notice once arrivals pause. noteArrivals fills the pending pair and
 * restarts a timer; flushArrivals moves that pair into the cumulative one, or drops both when the
 * program is in front. postArrivalNotification then asks for authorization, rereads the
 * candidate's row and posts. The cumulative pair survives a post, so later notices grow until
 * applicationDidBecomeActive clears it.
 */
#include "tessaly/Notifications/CrossDeviceNotifier.h"

#include "Core/Logging.h"
#include "VisionTypes/GeneratedNameSanitizer.h"
#include "tessaly/Notifications/NotificationSettings.h"
#include "tessaly/Store/ScreenshotStore.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QSettings>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcCrossDeviceNotifier, "CrossDeviceNotifier")

namespace {
// The first of the newest: a later element wins only when strictly newer.
const Screenshot *newestOf(const std::vector<Screenshot> &screenshots)
{
    // Stays null for an empty vector; noteArrivals dereferences the result, so it must return
    // early on an empty batch. The pointer refers into the caller's vector.
    const Screenshot *newest = nullptr;
    for (const Screenshot &screenshot : screenshots) {
        if (!newest || screenshot.createdAt > newest->createdAt)
            newest = &screenshot;
    }
    return newest;
}
} // namespace

CrossDeviceNotifier::CrossDeviceNotifier(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // Without a QGuiApplication there is no activation to follow, and the count is then reset only
    // by a direct call or by a flush in the foreground.
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
        });
    }
}

std::optional<QString> CrossDeviceNotifier::notificationDisplayName(const std::optional<Screenshot> &screenshot)
{
    if (!screenshot || screenshot->hasRedactions() || screenshot->isPrivate)
        return std::nullopt;
    // A screenshot without a generated name is not an error: noticeBody then falls back to its
    // nameless sentence.
    if (!screenshot->generatedName || screenshot->generatedName->isEmpty())
        return std::nullopt;
    const QString &name = *screenshot->generatedName;
    const QString suffix = QFileInfo(name).suffix();
    // Drops the last suffix and its dot: "login_page.png" has 14 characters, and 14 - 3 - 1 keeps
    // the 10 of "login_page". If the sanitizer leaves that as it is, the name shown is "Login
    // page".
    const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    std::optional<QString> cleaned = GeneratedNameSanitizer::sanitize(stem);
    // An empty result must stop here, because the capitalisation below needs a first character.
    if (!cleaned || cleaned->isEmpty())
        return std::nullopt;
    QString display = cleaned->replace(QLatin1Char('_'), QLatin1Char(' '));
    display[0] = display[0].toUpper();
    return display;
}

QCoro::Task<std::optional<Screenshot>> CrossDeviceNotifier::rowFromStore(QPointer<ScreenshotStore> store, QUuid id)
{
    if (!store)
        co_return std::nullopt;
    QCoro::Task<std::optional<Screenshot>> reading = store->screenshot(id);
    co_return co_await std::move(reading);
}

QString CrossDeviceNotifier::noticeTitle(int64_t count)
{
    return count == 1 ? tr("New Screenshot") : tr("New Screenshots");
}

QString CrossDeviceNotifier::noticeBody(int64_t count, const std::optional<QString> &displayName)
{
    // Zero also takes the plural, and a display name is ignored unless the count is exactly one.
    if (count != 1)
        return tr("%1 screenshots downloaded").arg(count);
    if (displayName)
        return tr("%1 downloaded").arg(*displayName);
    return tr("Screenshot downloaded");
}

void CrossDeviceNotifier::noteArrivals(std::vector<Screenshot> screenshots)
{
    // A batch refused here is not counted later either, even if the switch is turned on
    // afterwards.
    if (screenshots.empty() || !m_deps.defaults || !NotificationSettings::crossDeviceEnabled(*m_deps.defaults))
        return;
    m_pendingCount += int64_t(screenshots.size());
    const Screenshot *newest = newestOf(screenshots);
    if (!m_pendingCandidate || newest->createdAt > m_pendingCandidate->createdAt)
        m_pendingCandidate = *newest;
    // Restarting the timer is what merges batches: 3 screenshots at 0 s and 2 more at 3 s give a
    // single flush at 7 s with a count of 5.
    m_settle.cancel();
    m_settle = m_deps.clock->scheduleAfter(settle, this, [this] { flushArrivals(); });
}

void CrossDeviceNotifier::applicationDidBecomeActive()
{
    m_cumulativeCount = 0;
    m_cumulativeCandidate.reset();
}

void CrossDeviceNotifier::flushArrivals()
{
    // The pending pair is emptied before any decision, so a batch that settles while the program
    // is in front is dropped and does not turn up in a later notice.
    const int64_t count = std::exchange(m_pendingCount, 0);
    const std::optional<Screenshot> candidate = std::exchange(m_pendingCandidate, std::nullopt);
    if (count < 1)
        return;
    if (m_deps.foregrounded()) {
        qCDebug(lcCrossDeviceNotifier) << "cross-device arrival — skipped (app foregrounded); cumulative reset";
        applicationDidBecomeActive();
        return;
    }
    // Adds to what earlier notices announced: after a notice for 2, a batch of 3 is announced as
    // 5.
    m_cumulativeCount += count;
    if (candidate && (!m_cumulativeCandidate || candidate->createdAt > m_cumulativeCandidate->createdAt))
        m_cumulativeCandidate = candidate;
    // A QCoro task starts at once and runs on after its handle is destroyed, so letting the local
    // go does not cancel the posting.
    QCoro::Task<> posting = postArrivalNotification();
    Q_UNUSED(posting)
}

QCoro::Task<> CrossDeviceNotifier::postArrivalNotification()
{
    QPointer<CrossDeviceNotifier> self(this);
    QCoro::Task<NotifierContext::Authorization> asking = m_deps.authorize(this, lcCrossDeviceNotifier(),
        QStringLiteral("cross-device arrival notification skipped — not authorized"));
    const NotifierContext::Authorization answer = co_await std::move(asking);
    // Denied: the count stays and is announced in full with a later batch.
    if (answer == NotifierContext::Authorization::denied)
        Q_EMIT noticeSkipped(m_cumulativeCount);
    if (answer != NotifierContext::Authorization::granted)
        co_return;
    // Read after the answer: batches that settled meanwhile are counted too.
    const int64_t count = m_cumulativeCount;
    std::optional<Screenshot> candidate = m_cumulativeCandidate;
    // The row may have changed since the arrival, for instance by becoming private or getting a
    // name, and notificationDisplayName should judge the current state. A failed or empty read
    // keeps the arrival's row.
    if (candidate && m_deps.currentRow) {
        std::optional<Screenshot> current;
        try {
            QCoro::Task<std::optional<Screenshot>> fetching = m_deps.currentRow(candidate->id());
            current = co_await std::move(fetching);
        } catch (...) {
            current.reset();
        }
        // The notifier may have been destroyed during the read; m_deps must not be touched before
        // this check.
        if (!self)
            co_return;
        if (current)
            candidate = std::move(current);
    }
    m_deps.postAbout(QString::fromLatin1(request), QString::fromLatin1(category), noticeTitle(count),
        noticeBody(count, count == 1 ? notificationDisplayName(candidate) : std::nullopt), candidate, {},
        [self, count](std::optional<uint32_t> id) {
            if (!id) {
                qCCritical(lcCrossDeviceNotifier)
                    << "cross-device arrival delivery failed: the notification service refused the notice";
                return;
            }
            qCInfo(lcCrossDeviceNotifier).noquote()
                << QStringLiteral("cross-device arrival notification updated (cumulative count=%1)").arg(count);
            // The service may answer after the notifier is gone. The log above needs only the
            // captured count, the signal needs the object.
            if (self)
                Q_EMIT self->noticePosted(count);
        });
}

} // namespace tessaly
