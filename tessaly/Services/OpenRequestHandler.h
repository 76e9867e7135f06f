#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QList>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

namespace tessaly {

class Clock;
class Debouncer;
class InProcessNotificationCenter;

// Imports files the user opened with the program (the import subsystem implements it).
class OpenedFilesImporter {
public:
    struct Counts {
        int newCount = 0;
        int duplicates = 0;
        int failures = 0;
    };
    virtual ~OpenedFilesImporter() = default;
    virtual QCoro::Task<Counts> importFiles(QList<QUrl> files) = 0;
};

// Links, activities and files the desktop hands to the program: "tessaly://shot/<UUID>" opens the
// screenshot in the history panel, "tessaly://share/…" goes to the share's acceptance, files are
// imported. Main thread.
class OpenRequestHandler : public QObject {
    Q_OBJECT
public:
    static constexpr auto viewScreenshotActivity = "com.halvrn7.tessaly.viewScreenshot";
    static constexpr auto searchResultActivity = "com.halvrn7.tessaly.searchResult";
    static constexpr auto searchResultIdentifierKey = "identifier";

    // Where a screenshot named from outside stands in the library. Only a live screenshot that is
    // not private opens: a link or a notice must not show what the user hid or threw away.
    enum class Openable { live, isPrivate, trashed, missing };

    struct Dependencies {
        InProcessNotificationCenter *notificationCenter = nullptr;
        std::function<void(bool pinned, bool continuingDrag)> presentHistoryPanel;
        // The importer once the services are handed over; null before.
        std::function<OpenedFilesImporter *()> importer;
        std::function<void(int newCount, int scanned)> showImportedToast;
        std::function<void(QString message)> showFailureToast;
        // Reports a failed user action (operation, reason).
        std::function<void(QString, QString)> reportFailure;
        // Reads where a screenshot stands before it is shown; unset, every screenshot opens.
        std::function<QCoro::Task<Openable>(QUuid)> openable;
        // A "tessaly://share/…" link, valid or not: the sharing side reads, accepts or refuses it.
        std::function<void(QUrl)> openShareLink;
        // Times the burst of refused links that one toast tells of; unset, each refusal is told
        // at once.
        Clock *clock = nullptr;
    };

    // Refused links that arrive within this of each other are told in one toast.
    static constexpr std::chrono::milliseconds refusalBurstQuiet { 300 };

    explicit OpenRequestHandler(Dependencies dependencies, QObject *parent = nullptr);
    ~OpenRequestHandler() override;

    // True when the activity named a screenshot: it is shown once the library says it may be
    // (at once without that check). Of several requests in flight only the latest acts.
    bool continueScreenshotActivity(const QString &activityType, const QVariantMap &userInfo);
    void openScreenshot(const QUuid &id, bool openPreview);
    void handleOpenURLs(const QList<QUrl> &urls);
    // Tells the user about links refused before they could be opened (LaunchArguments'
    // reasons); one message for the lot, none for refusals that name nothing to open. With a
    // clock, the refusals of a burst (a flood of forwarded links) end in one toast that counts
    // them, however many there were.
    void reportRefusals(const QStringList &refusals);
    // What the user reads when a screenshot does not open; empty for a live one.
    static QString refusalMessage(Openable state);
    QCoro::Task<> importOpenedFiles(QList<QUrl> files);
    // Files dropped on the feed, by local path, through the same importer; every file counts as
    // failed while there is no importer yet (the library is still opening).
    static QCoro::Task<OpenedFilesImporter::Counts> importDroppedFiles(OpenedFilesImporter *importer, QStringList paths);

private:
    void reveal(const QUuid &id, bool openPreview);
    QCoro::Task<> revealWhenOpenable(QUuid id, bool openPreview, quint64 generation);
    void tellFailure(const QString &message);
    void tellRefusedLinks();

    Dependencies m_deps;
    std::unique_ptr<Debouncer> m_refusalBurst;
    // Of the burst not told yet: the reports that refused links, and the links.
    int m_refusalReports = 0;
    int m_refusedLinks = 0;
    quint64 m_openGeneration = 0;
};

} // namespace tessaly
