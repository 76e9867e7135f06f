/*
 * Fills the column from the state of a preview it only reads, and nothing here listens for that
 * state to change: whoever changes it must call refresh(). The constructor lays out the fixed
 * widgets, and refresh() then updates the summary, the detail sections, the tags, the path row and
 * the facts, in that order. Sections and tags are rebuilt only when their input differs from the
 * copy kept in the m_shown members, so a refresh with the same state leaves those widgets alone.
 * The buttons look up the preview's screenshot at the moment of the click. Revealing a file and
 * retrying an upload are coroutines that may still be running after the column is gone.
 */
#include "tessaly/QuickLook/QuickLookInfoColumn.h"

#include "Core/Clock.h"
#include "Persistence/AppFileLocations.h"
#include "VisionTypes/RedactionSafeScreenshotSnapshot.h"
#include "tessaly/Detail/DetectedBarcodesSection.h"
#include "tessaly/Detail/DetectedDataSection.h"
#include "tessaly/Detail/OcrTextSection.h"
#include "tessaly/Detail/ScreenshotSourceName.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/QuickLook/FileManagerReveal.h"
#include "tessaly/QuickLook/QuickLookPreview.h"
#include "tessaly/Stacks/TagsRowView.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <numeric>
#include <utility>

namespace tessaly {

namespace {

using namespace std::chrono_literals;

// For display only; the copy buttons use the full path. With the home "/home/ann",
// "/home/ann/Pictures/a.png" becomes "~/Pictures/a.png", while "/home/annex/a.png" stays whole
// because a slash must follow the home.
QString tildePath(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home || path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

// The accessible name is set once, to the title, so it stays the same while refresh() swaps the
// visible text of Copy Path for "Copied!".
QPushButton *fileButton(const QString &title, const QString &icon, const QString &help, QWidget *parent)
{
    auto *button = new QPushButton(QIcon::fromTheme(icon), title, parent);
    button->setToolTip(help);
    button->setAccessibleName(title);
    return button;
}

} // namespace

// The preview is kept by reference and must outlive the column. The refresh at the end touches
// nearly all the widgets, so they have to exist before it runs.
QuickLookInfoColumn::QuickLookInfoColumn(
    const QuickLookPreview &preview, Actions actions, std::function<void()> closePreview, QWidget *parent)
    : QWidget(parent)
    , m_preview(preview)
    , m_actions(std::move(actions))
    , m_closePreview(std::move(closePreview))
{
    // Filled in before anything else, so copyText() and the sections can use the clock without a
    // null check.
    if (!m_actions.clock)
        m_actions.clock = &Clock::system();
    if (!m_actions.openURL)
        m_actions.openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);

    m_summary = new QLabel(this);
    // Plain text shows the summary literally: a "<b>" in it appears as typed instead of being
    // taken as markup.
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    m_summary->setFont(AppFont::footnoteMedium());
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_layout->addWidget(m_summary);

    // The detail sections, built from what the preview loaded: only redaction-safe text, tables
    // and codes ever reach them.
    m_detailSections = new QWidget(this);
    // The sections have a layout of their own, so refreshSections() can count their positions from
    // zero whatever else the column holds.
    m_sectionsLayout = new QVBoxLayout(m_detailSections);
    m_sectionsLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionsLayout->setSpacing(12);
    m_layout->addWidget(m_detailSections);

    m_path = new QLabel(this);
    m_path->setTextFormat(Qt::PlainText);
    m_path->setWordWrap(true);
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = AppFont::caption();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamilies({ QFontDatabase::systemFont(QFontDatabase::FixedFont).family() });
    m_path->setFont(mono);
    m_path->setForegroundRole(QPalette::PlaceholderText);
    m_layout->addWidget(m_path);

    m_fileActions = new QWidget(this);
    auto *row = new QHBoxLayout(m_fileActions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_showInFolder
        = fileButton(tr("Show in Folder"), QStringLiteral("folder"), tr("Show in Folder"), m_fileActions);
    m_copyPath
        = fileButton(tr("Copy Path"), QStringLiteral("edit-copy"), tr("Copy file path"), m_fileActions);
    m_copyFilename
        = fileButton(tr("Copy Filename"), QStringLiteral("edit-copy"), tr("Copy filename"), m_fileActions);
    row->addWidget(m_showInFolder);
    row->addWidget(m_copyPath);
    row->addWidget(m_copyFilename);
    row->addStretch();
    m_layout->addWidget(m_fileActions);
    // The task handle is dropped when the lambda ends; the QCoro coroutine has started by then and
    // runs on without it.
    connect(m_showInFolder, &QPushButton::clicked, this,
        [this] { [[maybe_unused]] auto revealing = revealFile(); });
    connect(m_copyPath, &QPushButton::clicked, this, [this] {
        if (const auto path = m_preview.shot() ? copyablePath(*m_preview.shot()) : std::nullopt)
            copyText(*path);
    });
    connect(m_copyFilename, &QPushButton::clicked, this, [this] {
        if (const auto path = m_preview.shot() ? copyablePath(*m_preview.shot()) : std::nullopt)
            copyText(QFileInfo(*path).fileName());
    });

    m_facts = new QLabel(this);
    static_cast<QLabel *>(m_facts)->setTextFormat(Qt::PlainText);
    static_cast<QLabel *>(m_facts)->setWordWrap(true);
    // The block is sized as the size rule counts it: caption lines.
    m_facts->setFont(AppFont::caption());
    m_facts->setForegroundRole(QPalette::PlaceholderText);
    m_layout->addWidget(m_facts);
    m_retry = new QPushButton(
        QIcon::fromTheme(QStringLiteral("view-refresh")), tr("Upload failed — Retry"), this);
    m_retry->setFlat(true);
    m_retry->setToolTip(tr("Retry upload"));
    m_retry->setAccessibleName(tr("Upload failed. Click to retry."));
    m_layout->addWidget(m_retry, 0, Qt::AlignLeft);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_preview.shot() && m_actions.enqueueUserRetry) [[maybe_unused]]
            auto retrying = retryUpload(m_preview.shot()->id());
    });
    // The stretch takes the spare height at the end, which keeps the blocks packed at the top.
    m_layout->addStretch();
    refresh();
}

// The side only decides how buildFacts() separates the facts, so a refresh is needed for it to
// show.
void QuickLookInfoColumn::setSideColumn(bool side)
{
    m_side = side;
    refresh();
}

// Both sides are divided by their greatest common divisor: 1284 x 2778 share 6, which gives
// "214:463". The check for positive sizes also rules out a division by zero, since the divisor of
// 0 and 0 is 0.
QString QuickLookInfoColumn::aspectRatioText(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0)
        return QStringLiteral("–");
    const int64_t divisor = std::gcd(width, height);
    return QString::number(width / divisor) + QLatin1Char(':') + QString::number(height / divisor);
}

// The one gate for the path label, the copy buttons and the reveal: when it is false,
// copyablePath() and revealPath() both return none and refresh() hides the whole file row.
bool QuickLookInfoColumn::showsFile(const Screenshot &shot)
{
    return !shot.hasRedactions() && !shot.isReadOnlyShare();
}

// Goes by which path is recorded and does not look at the disk, so it is cheap enough for each
// refresh. None also when neither path is recorded.
std::optional<QString> QuickLookInfoColumn::copyablePath(const Screenshot &shot)
{
    if (!showsFile(shot))
        return std::nullopt;
    return shot.thumbnailPath ? shot.thumbnailPath : shot.originalPath;
}

// Asks the disk whether the original's display file exists, and needs nothing but the screenshot,
// which lets revealFile() run it away from the column. The thumbnail's path is returned unchecked.
std::optional<QString> QuickLookInfoColumn::revealPath(const Screenshot &shot)
{
    if (!showsFile(shot))
        return std::nullopt;
    if (shot.originalPath) {
        const QString display = AppFileLocations::displayImagePath(*shot.originalPath);
        if (QFileInfo::exists(display))
            return display;
    }
    return shot.thumbnailPath;
}

QString QuickLookInfoColumn::sourceName(Screenshot::Source source)
{
    return ScreenshotSourceName::of(source);
}

QString QuickLookInfoColumn::factsText() const
{
    return static_cast<QLabel *>(m_facts)->text();
}

// Needs a screenshot; refresh() checks for one first. Below a picture the facts form two lines
// with three spaces between the entries; as a side column each entry has its own line. The second
// group is left out, line break included, when it is empty.
void QuickLookInfoColumn::buildFacts()
{
    const Screenshot &shot = *m_preview.shot();
    QStringList first { sourceName(shot.source), tr("%1 × %2").arg(shot.width).arg(shot.height),
        aspectRatioText(shot.width, shot.height),
        QLocale().toString(shot.createdAt.toLocalTime(), QLocale::ShortFormat) };
    QStringList second;
    if (shot.deviceMetadata && !shot.deviceMetadata->model.isEmpty())
        second << shot.deviceMetadata->model;
    if (shot.deviceMetadata && shot.deviceMetadata->capturedAppName
        && !shot.deviceMetadata->capturedAppName->isEmpty())
        second << *shot.deviceMetadata->capturedAppName;
    if (m_preview.fileSizeString())
        second << *m_preview.fileSizeString();
    // A failed upload with a retry handler shows the button in place of the state text. Without a
    // handler the failed state is listed like the others, provided the cloud is configured.
    const bool retryable = shot.syncState == Screenshot::SyncState::failed && m_actions.enqueueUserRetry;
    if (!retryable && m_preview.isCloudConfigured())
        second << ScreenshotSourceName::of(shot.syncState);
    m_retry->setVisible(retryable);
    const QString separator = m_side ? QStringLiteral("\n") : QStringLiteral("   ");
    QString text = first.join(separator);
    if (!second.isEmpty())
        text += QLatin1Char('\n') + second.join(separator);
    static_cast<QLabel *>(m_facts)->setText(text);
}

// Without a screenshot it returns early and the widgets keep what they last showed. The helpers
// called below rely on that check and read the screenshot without one of their own.
void QuickLookInfoColumn::refresh()
{
    const auto &shot = m_preview.shot();
    if (!shot)
        return;
    const auto &summary = m_preview.aiSummary();
    m_summary->setVisible(m_preview.isSmartTextAvailable() && summary.has_value());
    m_summary->setText(summary.value_or(QString()));
    m_summary->setAccessibleName(tr("AI Summary: %1").arg(summary.value_or(QString())));
    refreshSections();
    refreshTags(*shot);
    const std::optional<QString> path = copyablePath(*shot);
    m_path->setVisible(path.has_value());
    m_fileActions->setVisible(path.has_value());
    m_path->setText(path ? tildePath(*path) : QString());
    m_showInFolder->setVisible(m_actions.reveal != nullptr);
    m_copyPath->setText(m_copied ? tr("Copied!") : tr("Copy Path"));
    buildFacts();
}

// Only the test for blank trims: "   " gives none, while " cat " is returned with its spaces.
std::optional<QString> QuickLookInfoColumn::searchQuery() const
{
    const QString query = m_actions.searchQuery ? m_actions.searchQuery() : QString();
    if (query.trimmed().isEmpty())
        return std::nullopt;
    return query;
}

void QuickLookInfoColumn::refreshSections()
{
    const QUuid shown = m_preview.shot()->id();
    // A new screenshot drops the sections even when its content equals the last one's. If both
    // hold the same code, the codes compare equal below, but the null section pointer still makes
    // a new section.
    if (shown != m_sectionsShot) {
        // Nothing of the screenshot shown before stays.
        m_sectionsShot = shown;
        // Deleting a child widget also takes it out of its parent and layout; the exchange clears
        // the member, so no pointer to the deleted section remains.
        delete std::exchange(m_textSection, nullptr);
        delete std::exchange(m_dataSection, nullptr);
        delete std::exchange(m_barcodesSection, nullptr);
    }
    if (!m_actions.pasteboard) {
        m_detailSections->hide();
        return;
    }
    refreshTextSection();
    const std::vector<BarcodeResult> &codes = m_preview.barcodes();
    // Rebuilds when the codes changed, or when there are codes but no section. Going from one code
    // to none deletes the section and makes no new one.
    if (codes != m_shownCodes || (!m_barcodesSection && !codes.empty())) {
        delete std::exchange(m_barcodesSection, nullptr);
        m_shownCodes = codes;
        if (!codes.empty()) {
            DetectedBarcodesSection::Services services { m_actions.clock, m_actions.pasteboard,
                m_actions.openURL };
            m_barcodesSection = new DetectedBarcodesSection(codes, std::move(services), m_detailSections);
        }
    }
    const std::vector<DetectedDataItem> &items = m_preview.detectedDataItems();
    if (items != m_shownItems || (!m_dataSection && !items.empty())) {
        delete std::exchange(m_dataSection, nullptr);
        m_shownItems = items;
        if (!items.empty()) {
            DetectedDataSection::Services services;
            services.clock = m_actions.clock;
            services.pasteboard = m_actions.pasteboard;
            services.openURL = m_actions.openURL;
            services.mapsSearchHost = m_actions.mapsSearchHost ? m_actions.mapsSearchHost() : QString();
            m_dataSection = new DetectedDataSection(items, std::move(services), m_detailSections);
        }
    }
    // Whichever arrived first, they stand in one order: the text, the codes, the detected data.
    int at = 0;
    for (QWidget *section : { static_cast<QWidget *>(m_textSection), static_cast<QWidget *>(m_barcodesSection),
             static_cast<QWidget *>(m_dataSection) }) {
        if (!section)
            continue;
        // A section just built is not in the layout yet, so its index is -1 and it is inserted
        // here. Missing sections take no position: without text, the codes stand at 0 and the data
        // at 1.
        if (m_sectionsLayout->indexOf(section) != at) {
            m_sectionsLayout->removeWidget(section);
            m_sectionsLayout->insertWidget(at, section);
        }
        ++at;
    }
    m_detailSections->setVisible(m_textSection || m_dataSection || m_barcodesSection);
}

// Empty text removes the section. With the same tables the existing widget is kept and only given
// the text and query; changed tables need a new widget, as they are passed in at construction.
void QuickLookInfoColumn::refreshTextSection()
{
    const std::optional<QString> &text = m_preview.recognizedText();
    if (!text || text->isEmpty()) {
        delete std::exchange(m_textSection, nullptr);
        return;
    }
    const std::vector<DocumentTable> &tables = m_preview.safeTables();
    if (m_textSection && tables == m_shownTables) {
        // Unchanged text and query start nothing.
        m_textSection->setInputs(*text, searchQuery());
        return;
    }
    delete std::exchange(m_textSection, nullptr);
    m_shownTables = tables;
    OcrTextSection::Services services;
    services.clock = m_actions.clock;
    services.pasteboard = m_actions.pasteboard;
    services.openURL = m_actions.openURL;
    m_textSection = new OcrTextSection(*text, searchQuery(), tables, std::move(services), m_detailSections);
}

void QuickLookInfoColumn::refreshTags(const Screenshot &shot)
{
    // Only the redaction-safe tags: a redacted or unreadable screenshot shows none.
    const std::vector<QString> tags
        = RedactionSafeScreenshotSnapshot(shot).safeTags.value_or(std::vector<QString> {});
    // The cache holds tags, not a screenshot's id: two screenshots with equal tags share the row.
    // The second half builds a row if there are tags but none is standing.
    if (tags == m_shownTags && (m_tags || tags.empty()))
        return;
    m_shownTags = tags;
    delete std::exchange(m_tags, nullptr);
    if (tags.empty())
        return;
    TagsRowView::TagTapHandler onTap;
    // searchForTag() calls setSearchQuery without checking it, so the handler is attached only
    // when that is set.
    if (m_actions.setSearchQuery)
        onTap = [this](const QString &tag) { searchForTag(tag); };
    m_tags = new TagsRowView(QStringList(tags.begin(), tags.end()), std::move(onTap), this);
    // The row is created late, so its place is found from the sections' index: right after them
    // and above the path.
    m_layout->insertWidget(m_layout->indexOf(m_detailSections) + 1, m_tags);
}

void QuickLookInfoColumn::searchForTag(const QString &tag)
{
    // The feed shows the results of that search once the preview is out of the way.
    m_actions.setSearchQuery(tag);
    if (m_closePreview)
        m_closePreview();
}

// The screenshot is copied into the detached work, since the preview may show another one
// meanwhile. The column may be deleted during the wait, so it is reached only through the guarded
// pointer afterwards.
QCoro::Task<> QuickLookInfoColumn::revealFile()
{
    const auto &shot = m_preview.shot();
    if (!shot || !m_actions.reveal)
        co_return;
    QPointer<QuickLookInfoColumn> self(this);
    // Which file exists is a question for the disk.
    auto resolving = runDetached(TaskPriority::userInitiated, [shot = *shot] { return revealPath(shot); });
    const std::optional<QString> path = co_await resolving;
    if (self && path && self->m_actions.reveal)
        self->m_actions.reveal->reveal(*path);
}

// Writes to the application's clipboard directly, so it works without a pasteboard in the actions.
// The refresh after setting the flag shows the feedback, and the one 1.5 seconds later takes it
// back.
void QuickLookInfoColumn::copyText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    m_copied = true;
    refresh();
    m_actions.clock->scheduleAfter(1500ms, this, [this] {
        m_copied = false;
        refresh();
    });
}

QCoro::Task<> QuickLookInfoColumn::retryUpload(QUuid id)
{
    // Runs to its end even when the preview closes: the row and the queue are the library's.
    const std::function<QCoro::Task<>()> enqueue = m_actions.enqueueUserRetry;
    // The store's step is awaited before the enqueue, so the row is already handled when the send
    // begins. Without a store only the enqueue runs.
    if (ScreenshotStore *store = m_preview.store()) {
        auto retrying = store->retryFailedSync(id);
        co_await retrying;
    }
    auto enqueuing = enqueue();
    co_await enqueuing;
}

} // namespace tessaly
