#pragma once

#include "Sharing/ShareFailureClassification.h"

#include "Persistence/ScreenshotSealing.h"
#include "Platform/Cloud/CloudDatabase.h"
#include "Platform/Cloud/CloudShare.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QString>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

class AppDatabase;
class Clock;
class CloudService;

// Shares one screenshot of the library with other people as a share of its "Screenshot" record,
// and stops such a share again. A screenshot with annotations is sealed first: the strokes are
// burnt into the images that go to the server, and once the share exists the caller commits the
// same seal to the library. One object per request; it keeps nothing between requests.
//
// Runs on the thread that calls it (the main thread in the program): every cloud call, database
// access and file write suspends the caller and resumes it there. Failures are thrown: a
// ShareFlowError, the CloudError the cloud answered, or the error of the file system or the
// database.
class ShareManager {
public:
    // The share's own failures; their texts and classes are the share failure table's.
    using ShareError = ShareFlowError;
    // What the cloud refused, unchanged.
    using CloudFailure = CloudError;

    struct Dependencies {
        // The cloud; null when the user configured none (every request is then notConfigured).
        CloudService *container = nullptr;
        std::shared_ptr<AppDatabase> database;
        Clock *clock = nullptr;
        // Asks the private sync engine to upload this screenshot first; unset without an engine.
        std::function<void(QUuid)> enqueuePriority;
        // After the share-related writes to the row; may be called from any thread.
        std::function<void()> onRowCommitted;
    };

    // Commits the seal to the library; true when it was committed.
    using CommitSeal = std::function<QCoro::Task<bool>(ScreenshotSealing::RenderedSeal)>;

    static constexpr auto shareTitle = "Tessaly Screenshot";
    // A folder of this prefix and a new UUID, below the private temporary base, holds the sealed
    // images while they upload.
    static constexpr auto sealFolderPrefix = "CloudShareSeal-";
    // How long a record still uploading is waited for, and how often it is asked for.
    static constexpr std::chrono::milliseconds uploadWait { 30'000 };
    static constexpr std::chrono::milliseconds uploadPoll { 400 };

    explicit ShareManager(Dependencies dependencies);

    // "halvrn7.tessaly.sharing".
    static const QLoggingCategory &logger();

    // Shares the screenshot (a new share, or the one it already has) and returns the share.
    QCoro::Task<CloudShare> share(QUuid id, CommitSeal commitSeal);
    // Deletes the screenshot's share on the server, then clears the row's share columns.
    QCoro::Task<> stopSharing(QUuid id);

    // True when the error, or one of the items of a partial failure, has the code.
    static bool isCloudError(const CloudError &error, CloudErrorCode code);

private:
    struct TempSealAssets {
        QString original;
        QString thumbnail;
        QString directory;
    };

    QCoro::Task<std::optional<ScreenshotSealing::RenderedSeal>> renderSeal(QUuid id);
    QCoro::Task<TempSealAssets> writeTempSealAssets(ScreenshotSealing::RenderedSeal seal);
    QCoro::Task<CloudShare> createShare(CloudRecordID recordID, std::optional<TempSealAssets> assets);
    QCoro::Task<CloudResult<CloudShare>> attemptShare(
        CloudRecordID recordID, std::optional<TempSealAssets> assets);
    QCoro::Task<CloudResult<void>> saveRoot(CloudRecord root);
    QCoro::Task<CloudResult<CloudRecord>> fetchRecord(CloudRecordID recordID);
    QCoro::Task<> storeSystemFields(CloudRecord saved);
    QCoro::Task<> markSharedOut(QUuid id);
    QCoro::Task<> clearShareState(QUuid id);
    QCoro::Task<> withdrawShare(CloudRecordID recordID);
    static void prepareRootRecord(CloudRecord &root, const std::optional<TempSealAssets> &assets);
    static void removeTempSealAssets(const std::optional<TempSealAssets> &assets);
    CloudRecordID recordIDOf(const QUuid &id) const;
    void rowCommitted() const;

    Dependencies m_deps;
};

} // namespace tessaly
