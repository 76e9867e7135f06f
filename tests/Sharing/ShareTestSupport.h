/*
 * Sets up share tests: two signed-in accounts on one container folder, a library database for the
 * owner, and small file and image helpers. A test takes a screenshot from TwoAccounts, which
 * writes its files, inserts the row and, by default, saves its record through alice's service.
 * managerDeps and committingSeal then tie a ShareManager to that same library and service. The
 * services and the manager share one manual clock, and two counters record the commits.
 */
#pragma once

#include "CloudConfig/CloudConfig.h"
#include "Core/ManualClock.h"
#include "Core/PrivateTempFolder.h"
#include "Core/Uuid.h"
#include "Persistence/AppDatabase.h"
#include "Persistence/AppFileLocations.h"
#include "Persistence/ScreenshotRow.h"
#include "Persistence/Sql/SqlConnection.h"
#include "Platform/Cloud/CloudContainer.h"
#include "Platform/Cloud/ContainerCloudService.h"
#include "Sharing/ShareManager.h"
#include "tests/Persistence/AppDatabaseTestSupport.h"
#include "tests/support/TaskWait.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace tessaly::test {

inline QByteArray sharePng(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline void writeShareFile(const QString &path, const QByteArray &bytes)
{
    // QFile creates a missing file but not its missing folders, so the path is made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

inline QByteArray readShareFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray sha256Of(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

inline Stroke redactionStroke()
{
    return Stroke(QUuid::createUuid(), { { 0.1, 0.1, 1 }, { 0.6, 0.5, 1 } }, CodableColor { 0, 0, 0, 1 }, 12,
        Stroke::Tool::pen);
}

// The "CloudShareSeal-" folders below the private temporary base.
inline QStringList sealFolders()
{
    const Result<QString> base = PrivateTempFolder::base();
    // A failed lookup gives one entry that is no folder name, so a check for an empty list fails
    // instead of passing by accident.
    if (!base)
        return { QStringLiteral("<no base>") };
    return QDir(*base).entryList({ QLatin1String(ShareManager::sealFolderPrefix) + QLatin1Char('*') },
        QDir::Dirs | QDir::NoDotAndDotDot);
}

// One embedded container folder with one library instance (container, service) per account, as
// separate machines of different people pointed at one container would be; and for the owner a
// library with one annotated screenshot whose record is on the server.
class TwoAccounts {
public:
    TwoAccounts()
    {
        // The shared configuration is cleared here and again in the destructor, so a container set
        // by one test does not reach the next.
        CloudConfig::setContainer(nullptr, nullptr);
        service(QStringLiteral("alice"));
        service(QStringLiteral("bob"));
    }
    ~TwoAccounts() { CloudConfig::setContainer(nullptr, nullptr); }

    // Opens an account's container and service on the first call and returns the same service
    // after that. The reference stays good while this object lives, because the service sits
    // behind a unique_ptr and entries are not erased.
    ContainerCloudService &service(const QString &user)
    {
        auto found = m_instances.find(user);
        if (found == m_instances.end()) {
            // The path does not depend on the user: each account gets its own CloudContainer
            // object on the same folder, so one can see what the other saved.
            auto container = CloudContainer::open(m_dir.path() + QStringLiteral("/container"));
            if (!container)
                qFatal("cannot open the test container: %s", qPrintable(container.error().message));
            Instance instance { std::move(container).value(), nullptr };
            // The service is built on the container object, not on the unique_ptr, so moving the
            // instance into the map leaves that object where it is.
            instance.service = std::make_unique<ContainerCloudService>(*instance.container, clock);
            instance.service->setSignedInUser(user);
            found = m_instances.emplace(user, std::move(instance)).first;
        }
        return *found->second.service;
    }
    ContainerCloudService &alice() { return service(QStringLiteral("alice")); }
    ContainerCloudService &bob() { return service(QStringLiteral("bob")); }

    // The owner's annotated screenshot: files on disk, the row, and (unless told not to) its
    // unsealed record with every key a share must not carry.
    Screenshot annotatedScreenshot(int n, bool uploaded = true)
    {
        Screenshot s = sampleScreenshot(n);
        const QString name = uuidText(s.id());
        s.originalPath = AppFileLocations::originalURL(name + QStringLiteral(".png"));
        s.thumbnailPath = AppFileLocations::thumbsPathPrefix() + name + QStringLiteral(".jpg");
        writeShareFile(*s.originalPath, unsealedOriginal);
        writeShareFile(*s.thumbnailPath, sharePng(40, 30, Qt::white));
        s.annotations = std::vector<Stroke> { redactionStroke() };
        // The digits 1234 stand in the summary, the name and the record's index payload, so one
        // search for them can show whether any of the three got into a share.
        s.aiSummary = QStringLiteral("An account number 1234 behind a redaction");
        s.generatedName = QStringLiteral("Bank statement 1234");
        library.insert(s);
        if (uploaded)
            upload(s);
        return s;
    }

    // What the private sync engine would have uploaded for the row.
    void upload(const Screenshot &s)
    {
        // The zone is saved ahead of the record that names it. The screenshot needs a summary, a
        // generated name and both paths, as they are dereferenced below.
        ASSERT_TRUE(wait(alice().privateDatabase().saveZone(CloudConfig::screenshotsZoneID())).ok());
        CloudRecord record(QStringLiteral("Screenshot"), recordID(s.id()));
        record.setValue(QStringLiteral("sha256"), s.sha256);
        record.setValue(QStringLiteral("width"), int64_t(s.width));
        record.setValue(QStringLiteral("annotationsJSON"), QStringLiteral("[{\"tool\":\"pen\"}]"));
        record.setValue(QStringLiteral("aiSummary"), *s.aiSummary);
        record.setValue(QStringLiteral("aiSummaryRevision"), int64_t(7));
        record.setValue(QStringLiteral("generatedName"), *s.generatedName);
        record.setValue(QStringLiteral("generatedNameRevision"), int64_t(7));
        record.setValue(QStringLiteral("indexPayload"), QByteArray("recognised text 1234"));
        record.setValue(QStringLiteral("indexContentKey"), int64_t(42));
        record.setValue(QStringLiteral("original"), CloudAsset { *s.originalPath, {}, -1 });
        record.setValue(QStringLiteral("thumbnail"), CloudAsset { *s.thumbnailPath, {}, -1 });
        CloudModifyRequest request;
        request.recordsToSave.push_back(record);
        const auto saved = wait(alice().privateDatabase().modifyRecords(request));
        ASSERT_TRUE(saved.ok());
        // The request as a whole can succeed while a single record is refused, so the record's own
        // result is checked too.
        ASSERT_TRUE(saved->saveResults.front().second.ok());
    }

    static CloudRecordID recordID(const QUuid &id)
    {
        return CloudRecordID { uuidText(id), CloudConfig::screenshotsZoneID() };
    }

    ShareManager::Dependencies managerDeps()
    {
        ShareManager::Dependencies deps;
        deps.container = &alice();
        deps.database = library.shared();
        deps.clock = &clock;
        // The callback holds this object's address, so the manager must not outlive the
        // TwoAccounts it was made from.
        deps.onRowCommitted = [this] { ++rowCommits; };
        return deps;
    }

    // The store's commit, as far as a share needs it: the seal written, the strokes gone.
    ShareManager::CommitSeal committingSeal()
    {
        std::shared_ptr<AppDatabase> database = library.shared();
        return [this, database](ScreenshotSealing::RenderedSeal seal) -> QCoro::Task<bool> {
            ++sealCommits;
            // The strokes go only after the seal is written. If writing fails, the row keeps its
            // annotations and the caller gets false; the attempt has been counted all the same.
            if (!ScreenshotSealing::writeSeal(seal))
                co_return false;
            const QString name = uuidText(seal.screenshotID);
            QCoro::Task<int> clearing = database->dbWriter().write([name](SqlConnection &db) {
                return db.execute(
                    QStringLiteral("UPDATE screenshot SET annotationsJSON = NULL WHERE id = ?"), name);
            });
            co_await clearing;
            co_return true;
        };
    }

    Screenshot row(const QUuid &id) { return *wait(library.db().screenshot(id, std::nullopt)); }

    // Each annotated screenshot gets these same bytes as its original, so a test can compare a
    // file with them to see whether it changed.
    const QByteArray unsealedOriginal = sharePng(80, 60, QColor(30, 160, 90));
    ManualClock clock;
    TempLibrary library;
    int rowCommits = 0;
    int sealCommits = 0;

private:
    struct Instance {
        // The order matters: members are destroyed in reverse, so the service goes before the
        // container it was built on.
        std::unique_ptr<CloudContainer> container;
        std::unique_ptr<ContainerCloudService> service;
    };
    QTemporaryDir m_dir;
    std::map<QString, Instance> m_instances;
};

} // namespace tessaly::test
