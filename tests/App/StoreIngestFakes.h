#pragma once

// Stand-ins and helpers of the ingest-area store tests.

#include "StoreTestSupport.h"
#include "tessaly/App/InProcessNotificationCenter.h"
#include "VisionTypes/FeaturePrint.h"
#include "tessaly/Store/OCRContentNotifier.h"
#include "tessaly/Store/StoreServices.h"

#include <QMutex>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace tessaly::test {

// Records what the store hands to the detected-data notifier.
class RecordingOCRContentNotifier : public OCRContentNotifier {
public:
    struct Call {
        QUuid id;
        std::optional<QString> text;
    };
    void notifyIfNeeded(const QUuid &id, const std::optional<QString> &text, AppDatabase &) override
    {
        calls.push_back({ id, text });
    }
    std::vector<Call> calls;
};

// Records every in-process notification posted on the centre.
class NotificationRecorder {
public:
    explicit NotificationRecorder(InProcessNotificationCenter &center)
    {
        QObject::connect(&center, &InProcessNotificationCenter::posted, &center,
            [this](const QString &name, const QVariantMap &userInfo) {
                posted.push_back({ name, userInfo });
            });
    }
    struct Posted {
        QString name;
        QVariantMap userInfo;
    };
    std::vector<Posted> posted;
};

// Answers naming requests with fixed names and records what it was asked.
class FakeGroupNamingService : public GroupNamingService {
public:
    QCoro::Task<QHash<QString, QString>> nameGroups(std::vector<GroupNamingCandidate> groups) override
    {
        requests.push_back(groups);
        QHash<QString, QString> names;
        for (const GroupNamingCandidate &group : groups) {
            if (answers.contains(group.groupKey))
                names.insert(group.groupKey, answers.value(group.groupKey));
        }
        co_return names;
    }
    QHash<QString, QString> answers;
    std::vector<std::vector<GroupNamingCandidate>> requests;
};

// Makes every statement of the kind on table "screenshot" fail, for error paths.
inline void failEvery(StoreFixture &f, const QString &kind)
{
    f.write([kind](SqlConnection &c) {
        c.execute(QStringLiteral("CREATE TRIGGER \"test_fail_%1\" BEFORE %1 ON \"screenshot\" "
                                 "BEGIN SELECT RAISE(ABORT, 'simulated failure'); END")
                      .arg(kind));
    });
}

inline QByteArray printOf(std::initializer_list<float> values)
{
    return FeaturePrint::encode(std::vector<float>(values));
}

} // namespace tessaly::test
