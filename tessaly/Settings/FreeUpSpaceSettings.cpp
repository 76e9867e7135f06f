/*
 * Lists the synced files that may go, asks the user, and moves them to the Trash. refreshDeletable
 * narrows the store's rows to existing files in the watched folder and fills m_deletable, then
 * m_sizeBytes. The button leads through requestCleanup and confirmCleanup to cleanUp, which ends
 * with another refresh so that the card shows what is left. showState derives the card's
 * appearance from the list, the size and m_isCleaning, and has to be called after any of them
 * changes. Coroutines test a QPointer after their waits, since the card may be gone by then.
 */
#include "tessaly/Settings/FreeUpSpaceSettings.h"

#include "Core/Logging.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/Settings/SettingsProgressRow.h"
#include "tessaly/Settings/SettingsResultLine.h"
#include "tessaly/Settings/SettingsText.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/SystemIntegration/ScreenshotFolderPicker.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcFreeUpSpace, "settings")

FreeUpSpaceSettings::FreeUpSpaceSettings(Sources sources, QWidget *parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
    , m_store(m_sources.store)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_count = new SettingsResultLine(this);
    m_count->setObjectName(QStringLiteral("freeUpSpaceCount"));
    column->addWidget(m_count);

    m_sizeRow = new QWidget(this);
    auto *sizeRow = new QHBoxLayout(m_sizeRow);
    sizeRow->setContentsMargins(0, 4, 0, 4);
    sizeRow->addWidget(SettingsText::caption(tr("Space to be freed"), m_sizeRow));
    sizeRow->addStretch(1);
    m_size = SettingsText::caption(QString(), m_sizeRow);
    m_size->setObjectName(QStringLiteral("freeUpSpaceSize"));
    QFont bold = m_size->font();
    bold.setBold(true);
    m_size->setFont(bold);
    QPalette green = m_size->palette();
    green.setColor(QPalette::WindowText, AppColor::green());
    m_size->setPalette(green);
    sizeRow->addWidget(m_size);
    column->addWidget(m_sizeRow);

    m_safeText = SettingsText::caption(
        tr("They\u2019re safe in the cloud. Cleaning up moves the originals to the Trash (recoverable)."),
        this);
    column->addWidget(m_safeText);

    m_move = new QPushButton(this);
    m_move->setObjectName(QStringLiteral("freeUpSpaceButton"));
    m_move->setIcon(symbolIconImage(SymbolIcon::trash));
    SettingsText::setHelp(m_move, tr("Move synced originals to Trash to free disk space"));
    connect(m_move, &QPushButton::clicked, this, &FreeUpSpaceSettings::requestCleanup);
    column->addWidget(m_move, 0, Qt::AlignLeft);

    m_emptyText
        = SettingsText::caption(tr("Once imported screenshots finish syncing to the cloud, you can move "
                                   "them to the Trash here \u2014 your Tessaly copy stays."),
            this);
    column->addWidget(m_emptyText);

    m_progress
        = new SettingsProgressRow(tr("Cleaning Tessaly storage"), tr("Cleaning Tessaly storage"), this);
    column->addWidget(m_progress);
    m_result = new SettingsResultLine(this);
    m_result->setObjectName(QStringLiteral("freeUpSpaceResult"));
    column->addWidget(m_result);
    m_failure = new SettingsResultLine(this);
    m_failure->setObjectName(QStringLiteral("freeUpSpaceFailure"));
    column->addWidget(m_failure);
    // The list is still empty, so the hint about syncing shows, and the size row and the button
    // stay hidden until a refresh finds files.
    showState();
}

// Uses steps of 1000 with one decimal: 1500000 bytes read "1.5 MB" in an English locale, and
// resultText(3, 1500000) then says that 3 screenshots were moved and 1.5 MB freed.
QString FreeUpSpaceSettings::formattedSize(int64_t bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString FreeUpSpaceSettings::resultText(int moved, int64_t freedBytes)
{
    return tr("Moved %1 screenshots to the Trash \u2014 freed %2.").arg(moved).arg(formattedSize(freedBytes));
}

QString FreeUpSpaceSettings::failureText(int failed)
{
    return tr("Couldn\u2019t delete %1 screenshots").arg(failed);
}

QStringList FreeUpSpaceSettings::deletablePaths() const
{
    QStringList paths;
    for (const FolderCleaner::Item &item : m_deletable)
        paths.append(item.path);
    return paths;
}

void FreeUpSpaceSettings::showState()
{
    const bool any = !m_deletable.empty();
    const int count = int(m_deletable.size());
    if (any)
        m_count->show(
            SettingsResultLine::Kind::success, tr("%1 screenshots are synced to Tessaly").arg(count));
    else
        m_count->clear();
    m_size->setText(formattedSize(m_sizeBytes));
    // The row is hidden at zero bytes, as during the first refresh, when the files are already
    // listed but their sizes are not summed yet.
    m_sizeRow->setVisible(any && m_sizeBytes >= 1);
    m_safeText->setVisible(any);
    m_move->setText(tr("Move %1 to Trash").arg(count));
    m_move->setVisible(any);
    // Dimmed, not disabled: pressing it during a clean-up simply does nothing.
    auto *dim = qobject_cast<QGraphicsOpacityEffect *>(m_move->graphicsEffect());
    // showState runs several times during one clean-up; the test for an existing effect keeps it
    // from building a new one each time. The button owns its effect, and setting null below
    // deletes it.
    if (m_isCleaning && !dim) {
        dim = new QGraphicsOpacityEffect(m_move);
        dim->setOpacity(0.4);
        m_move->setGraphicsEffect(dim);
    } else if (!m_isCleaning && dim) {
        m_move->setGraphicsEffect(nullptr);
    }
    m_emptyText->setVisible(!any);
    m_progress->setVisible(m_isCleaning);
}

// Works in three waits: the rows from the store, the check of the files, the sum of their sizes.
// The count and the button appear after the second, without waiting for the sum. The refreshed
// signal comes once the refresh is complete or there is nothing to look at; a refresh that was
// overtaken ends without it.
QCoro::Task<> FreeUpSpaceSettings::refreshDeletable()
{
    QPointer<FreeUpSpaceSettings> self(this);
    // Each call takes a new number and gives up after a wait when the member has moved on. If call
    // 4 is still waiting when call 5 starts, call 4 finds 5 in the member and returns, so its
    // older list cannot overwrite the newer one.
    const int generation = ++m_refreshGeneration;
    const std::optional<QString> folder = m_sources.defaults
        ? ScreenshotFolderPicker::bookmarkedFolderPath(*m_sources.defaults)
        : std::nullopt;
    // Without a store or a granted folder the list is emptied at once. The number was raised
    // before this, so an older refresh still waiting cannot fill it again.
    if (!m_store || !folder || folder->isEmpty()) {
        m_deletable.clear();
        m_sizeBytes = 0;
        showState();
        Q_EMIT refreshed();
        co_return;
    }
    QCoro::Task<std::vector<Screenshot>> fetching = m_store->fetchSafeToDelete();
    const std::vector<Screenshot> safe = co_await std::move(fetching);
    // The pointer is tested first because m_refreshGeneration is itself a member of the card.
    if (!self || generation != m_refreshGeneration)
        co_return;
    // A row's path may name the folder as it was granted or through its resolved form; the
    // cleaner then holds every file to the canonical folder.
    const QString canonical = QFileInfo(*folder).canonicalFilePath();
    std::vector<FolderCleaner::Item> candidates;
    for (const Screenshot &screenshot : safe) {
        const QString &path = screenshot.sourceLocalId;
        // With a folder granted as "/home/u/shots" that links to "/data/shots", a row naming
        // "/data/shots/a.png" is matched by the second test. The canonical path is empty when the
        // folder does not exist, and is then left out of the comparison.
        if (FolderCleaner::isInside(path, *folder)
            || (!canonical.isEmpty() && FolderCleaner::isInside(path, canonical)))
            candidates.push_back({ path, screenshot.sha256 });
    }
    QCoro::Task<std::vector<FolderCleaner::Item>> checking
        = FolderCleaner::existingFiles(std::move(candidates));
    std::vector<FolderCleaner::Item> kept = co_await std::move(checking);
    if (!self || generation != m_refreshGeneration)
        co_return;
    m_deletable = std::move(kept);
    showState();
    // The paths are copied on this thread as the lambda is made, so the worker does not read
    // m_deletable, which may change meanwhile.
    QFuture<int64_t> sizing = runDetached(
        TaskPriority::utility, [paths = deletablePaths()] { return FolderCleaner::totalSize(paths); });
    const int64_t size = co_await sizing;
    if (!self || generation != m_refreshGeneration)
        co_return;
    m_sizeBytes = size;
    showState();
    Q_EMIT refreshed();
}

void FreeUpSpaceSettings::requestCleanup()
{
    // m_confirmation becomes null by itself when the closed box is deleted, so pressing the button
    // again while the question is open does not open a second one.
    if (m_isCleaning || m_confirmation || m_deletable.empty())
        return;
    // The question is the text as well as the title: window managers may not show a dialog's title.
    const QString question = tr("Move %n synced screenshots to the Trash?", nullptr, int(m_deletable.size()));
    auto *box = new QMessageBox(QMessageBox::Warning, question, question, QMessageBox::NoButton, this);
    box->setInformativeText(
        tr("Frees %1 on this computer. They stay in Tessaly and in the cloud. Originals go to "
           "the Trash, recoverable until you empty it.")
            .arg(formattedSize(m_sizeBytes)));
    box->setObjectName(QStringLiteral("freeUpSpaceConfirmation"));
    box->setTextFormat(Qt::PlainText);
    QPushButton *confirm = box->addButton(tr("Move to Trash"), QMessageBox::DestructiveRole);
    // Cancel is the default button: pressing Enter straight away moves nothing.
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Cancel arrives here too; comparing the pointers lets just the destructive button start the
    // clean-up.
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton *button) {
        if (button == confirm)
            confirmCleanup();
    });
    m_confirmation = box;
    box->open();
}

void FreeUpSpaceSettings::confirmCleanup()
{
    if (m_isCleaning)
        return;
    // The folder is shown before the move begins, while the files are still in it.
    if (m_sources.revealFolder && m_sources.defaults) {
        if (const std::optional<QString> folder
            = ScreenshotFolderPicker::bookmarkedFolderPath(*m_sources.defaults))
            m_sources.revealFolder(*folder);
    }
    // Set before cleanUp is called, because the coroutine runs at once up to its first wait; from
    // here on requestCleanup and confirmCleanup turn further calls away.
    m_isCleaning = true;
    showState();
    [[maybe_unused]] QCoro::Task<> cleaning = cleanUp();
}

void FreeUpSpaceSettings::clearMessages()
{
    m_result->clear();
    m_failure->clear();
}

// Expects m_isCleaning to be set already and clears it at the end. The dropped task does not stop
// it, and when the card goes away the move still runs to its end, without a report on the card.
QCoro::Task<> FreeUpSpaceSettings::cleanUp()
{
    QPointer<FreeUpSpaceSettings> self(this);
    // Works on a copy, so a refresh that replaces m_deletable during the move does not change what
    // is being moved.
    std::vector<FolderCleaner::Item> items = m_deletable;
    QCoro::Task<FolderCleaner::Result> moving = FolderCleaner::moveToTrash(std::move(items));
    const FolderCleaner::Result result = co_await std::move(moving);
    // Uses locals alone, so the result is logged even when the card is gone.
    qCInfo(lcFreeUpSpace) << "cleanUp: moved" << result.count << "failed" << result.failed;
    if (!self)
        co_return;
    // Success and failure are reported separately and may show together: 10 files with 8 moved and
    // 2 failed give both lines. A zero clears the line left from an earlier run.
    if (result.count > 0)
        m_result->show(SettingsResultLine::Kind::success, resultText(result.count, result.freedBytes));
    else
        m_result->clear();
    if (result.failed > 0)
        m_failure->show(SettingsResultLine::Kind::failure, failureText(result.failed));
    else
        m_failure->clear();
    // The refresh comes before the flag is cleared, so the button stays dimmed and refuses presses
    // while the list is read again.
    QCoro::Task<> refreshing = refreshDeletable();
    co_await std::move(refreshing);
    // The refresh waits as well, so the card has to be tested once more before its members are
    // used.
    if (!self)
        co_return;
    m_isCleaning = false;
    showState();
    Q_EMIT cleanupFinished();
}

} // namespace tessaly
