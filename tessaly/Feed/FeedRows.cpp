/*
 * Gathers small helpers around the feed's rows: process-wide hover and scroll state, a file name
 * for exports, a reader for handoff notifications and a search over row starts.
 */
#include "tessaly/Feed/FeedRows.h"

#include "Core/ExportFileName.h"
#include "tessaly/App/InProcessNotificationCenter.h"

#include <QObject>
#include <QVariantMap>

#include <algorithm>

namespace tessaly {

std::optional<QUuid> FeedRows::hoveredFeedRowID;
bool FeedRows::feedIsScrolling = false;

std::optional<QString> FeedRows::exportFileName(const Screenshot &screenshot)
{
    const QString name = tessaly::exportFileName(screenshot.displayName(), QString());
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QMetaObject::Connection FeedRows::observeHandoffRequests(InProcessNotificationCenter &notifications,
    QObject *context, std::function<void(FeedHandoffRequest)> onRequest)
{
    return QObject::connect(&notifications, &InProcessNotificationCenter::posted, context,
        [onRequest = std::move(onRequest)](const QString &name, const QVariantMap &userInfo) {
            if (name != QLatin1String("tessaly.handoffScreenshot"))
                return;
            const QVariant idValue = userInfo.value(QStringLiteral("screenshotID"));
            QUuid id;
            if (idValue.userType() == QMetaType::QUuid)
                id = idValue.toUuid();
            else if (idValue.userType() == QMetaType::QString)
                id = QUuid::fromString(idValue.toString());
            // A missing value, a value of another type and text that is no UUID all end as a null
            // identifier and are dropped here.
            if (id.isNull())
                return;
            const QVariant preview = userInfo.value(QStringLiteral("openPreview"));
            onRequest(FeedHandoffRequest { id, preview.userType() == QMetaType::Bool && preview.toBool() });
        });
}

int FeedRows::rowIndex(double offset, const std::vector<double> &rowStarts)
{
    if (rowStarts.size() < 2)
        return 0;
    int low = 0;
    int high = int(rowStarts.size()) - 1;
    while (low < high) {
        // Probing the upper middle keeps the loop moving when two rows are left, since low = probe
        // then always advances. With starts 0, 100, 250 and offset 120, probe 1 raises low to 1,
        // probe 2 lowers high to 1, and the result is 1.
        const int probe = (low + high + 1) / 2;
        if (rowStarts[size_t(probe)] <= offset)
            low = probe;
        else
            high = probe - 1;
    }
    return std::clamp(low, 0, int(rowStarts.size()) - 1);
}

} // namespace tessaly
