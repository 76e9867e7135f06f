/*
 * Shows the state of the library as a header, a grid of tiles and a clean-up card. Inputs and
 * model signals lead to rebuild(), which derives the phase, writes the header, computes a list of
 * tile specs and hands it to layOutTiles(). The specs are kept, so a resize or the one-second
 * retry countdown can lay the tiles out again without computing everything anew. The clean-up card
 * follows its own path through the coalescer, whose displayed value may differ from the raw one
 * that the header uses.
 */
#include "tessaly/Progress/SyncDashboard.h"

#include "tessaly/Detail/DetailChip.h"
#include "tessaly/Progress/ActivityCenter.h"
#include "tessaly/Progress/LibraryCleanupProgressCoalescer.h"
#include "tessaly/Progress/LibraryCleanupProgressView.h"
#include "tessaly/Progress/SyncPauseReasonChip.h"
#include "tessaly/Services/SyncProgressModel.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace tessaly {

namespace {

constexpr int tileMinimumWidth = 140;
constexpr int tileSpacing = 6;
// The tiles' shadow reach (radius 2 + offset 1) kept clear around the area.
constexpr int shadowMargin = 3;
constexpr std::chrono::milliseconds retryTick { 1000 };

void setColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

SyncDashboard::SyncDashboard(Inputs inputs, Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_activity(environment.activity)
    , m_progressModel(environment.progressModel)
    , m_clock(environment.clock ? *environment.clock : Clock::system())
{
    setObjectName(QStringLiteral("syncDashboard"));
    setAccessibleName(tr("Sync status"));
    // Made before the signals are connected and before the first ingest(), as both use it. It runs
    // on the dashboard's clock, as do the retry tick and the tiles.
    m_coalescer = new LibraryCleanupProgressCoalescer(m_clock, this);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);

    m_empty = new QLabel(tr("No screenshots imported yet."), this);
    m_empty->setFont(AppFont::caption());
    m_column->addWidget(m_empty);

    m_header = new QWidget(this);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    QFont headline = AppFont::headline();
    headline.setStyleHint(QFont::Monospace);
    m_count = new QLabel(m_header);
    m_count->setFont(headline);
    m_bullet = new QLabel(QStringLiteral("\u2022"), m_header);
    m_bullet->setAccessibleName(QString());
    m_phase = new QLabel(m_header);
    m_phase->setFont(AppFont::headline());
    m_chip = new DetailChip({}, m_header);
    header->addWidget(m_count);
    header->addWidget(m_bullet);
    header->addWidget(m_phase);
    header->addWidget(m_chip);
    header->addStretch(1);
    m_column->addWidget(m_header);

    m_tileArea = new QWidget(this);
    m_grid = new QGridLayout(m_tileArea);
    m_grid->setContentsMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin);
    m_grid->setSpacing(tileSpacing);
    m_column->addWidget(m_tileArea);
    m_column->addStretch(1);

    auto refresh = [this] { rebuild(); };
    if (m_progressModel) {
        connect(m_progressModel, &SyncProgressModel::progressChanged, this, refresh);
        connect(m_progressModel, &SyncProgressModel::rawFailedCountChanged, this, refresh);
        connect(m_progressModel, &SyncProgressModel::rawTerminalFailedCountChanged, this, refresh);
        connect(m_progressModel, &SyncProgressModel::rawDownloadedThisSessionChanged, this, refresh);
        connect(m_progressModel, &SyncProgressModel::confirmedLibraryCapChanged, this, refresh);
    }
    if (m_activity)
        connect(m_activity, &ActivityCenter::indexCountsChanged, this, refresh);
    connect(
        m_coalescer, &LibraryCleanupProgressCoalescer::displayedChanged, this, &SyncDashboard::showCleanup);
    // The clean-up area comes on screen with the dashboard: the coalescer takes the current value.
    if (m_inputs.libraryCount != 0)
        m_coalescer->ingest(m_inputs.cleanupProgress);
    rebuild();
}

SyncDashboard::~SyncDashboard()
{
    m_retryTick.cancel();
}

void SyncDashboard::setInputs(Inputs inputs)
{
    // The comparison has to come before the move below, which overwrites the old value.
    const bool cleanupChanged = inputs.cleanupProgress != m_inputs.cleanupProgress;
    m_inputs = std::move(inputs);
    if (cleanupChanged && m_inputs.libraryCount != 0)
        m_coalescer->ingest(m_inputs.cleanupProgress);
    rebuild();
}

// Brings a raw count from the progress model within the limit that model applies; without a model
// the value passes unchanged.
int64_t SyncDashboard::limited(int64_t value) const
{
    if (!m_progressModel)
        return value;
    return m_progressModel->limited(value);
}

// The first match wins: removal, then import, then the sync phases, with indexing mostly last. A
// library that is still importing while uploads wait therefore reads as importing. The raw
// clean-up value decides here, so the header can move on while the card still lingers.
SyncPhase SyncDashboard::phase() const
{
    const Inputs &in = m_inputs;
    const bool indexingRuns = in.indexTotal > 0 && in.indexDone < in.indexTotal;
    if (in.cleanupProgress)
        return SyncPhase::removingExcess;
    if (in.isImporting)
        return SyncPhase::importing;
    // Rows wait for an upload that no cloud will take: that is no work under way.
    if (in.localOnly)
        return indexingRuns ? SyncPhase::indexing : SyncPhase::idle;
    // With no progress model the phase rests on the plain counts of the inputs: 3 of 10 uploaded
    // means uploading, 10 of 10 falls through to the checks below.
    if (!m_progressModel) {
        if (in.uploadTotal > 0 && in.uploadDone < in.uploadTotal)
            return SyncPhase::uploading;
        if (in.hasSyncDownActivity)
            return SyncPhase::downloading;
        return indexingRuns ? SyncPhase::indexing : SyncPhase::idle;
    }
    // Failed uploads count as unfinished work, so the phase stays uploading with nothing pending
    // as long as the limited failure count is above 0.
    if (m_progressModel->progress().pending > 0 || limited(m_progressModel->rawFailedCount()) > 0)
        return SyncPhase::uploading;
    if (!in.hasSyncDownActivity)
        return indexingRuns ? SyncPhase::indexing : SyncPhase::idle;
    if (!indexingRuns)
        return SyncPhase::downloading;
    const int64_t waiting = m_activity ? m_activity->ocrRemaining() : 0;
    // When downloads and indexing run together, indexing is named only if something has arrived
    // this session and at least 5 items wait for text recognition. With 3 downloaded and 5 waiting
    // it is indexing; with 4 waiting, downloading. Without an activity centre nothing counts as
    // waiting.
    return limited(m_progressModel->rawDownloadedThisSession()) > 0 && waiting > 4 ? SyncPhase::indexing
                                                                                   : SyncPhase::downloading;
}

QString SyncDashboard::phaseWord() const
{
    const SyncPhase current = phase();
    if (current != SyncPhase::idle)
        return UploadProgressStripStatus::phaseText(current);
    if (m_inputs.localOnly)
        return tr("On this computer only");
    // Terminal failures change only the idle wording. The model's limited count takes precedence
    // over the figure in the inputs.
    const int64_t n
        = m_progressModel ? limited(m_progressModel->rawTerminalFailedCount()) : m_inputs.terminalFailedCount;
    if (n < 1)
        return tr("All synced");
    //: Header phase word once sync work is otherwise done but N screenshots permanently failed to upload
    return tr("Synced, %1 couldn't upload").arg(n);
}

// Whole seconds until the next retry, rounded down and never negative: 1500 ms gives 1, 999 ms
// gives 0, and a time already past gives 0.
int64_t SyncDashboard::retrySeconds(const std::optional<QDateTime> &next, const QDateTime &now)
{
    // A date that is not valid, or whose distance overflows, counts down nothing rather than a
    // nonsense figure.
    if (!next || !next->isValid() || !now.isValid())
        return 0;
    int64_t milliseconds = 0;
    if (__builtin_sub_overflow(next->toMSecsSinceEpoch(), now.toMSecsSinceEpoch(), &milliseconds))
        return 0;
    return std::max<int64_t>(milliseconds / 1000, 0);
}

std::optional<QString> SyncDashboard::retrySubtitle(const QDateTime &at) const
{
    // In the last second before the retry this is already 0, so the subtitle disappears rather
    // than reading "in 0s".
    const int64_t seconds = retrySeconds(m_inputs.nextRetryAt, at);
    if (seconds <= 0)
        return std::nullopt;
    //: Countdown until the next retry attempt; "s" is the abbreviation for seconds
    return tr("in %1s").arg(seconds);
}

// Computes the specs without touching a widget; the order of the calls below is the order in the
// grid. The id ties a spec to its widget in layOutTiles() and is what rebuild() and tickRetry()
// search for, so a changed id must be changed there too.
std::vector<SyncDashboard::TileSpec> SyncDashboard::tiles(const QDateTime &now) const
{
    const Inputs &in = m_inputs;
    const SyncPhase current = phase();
    std::vector<TileSpec> list;
    // Returns a reference into the vector, which the next call may invalidate when the vector
    // grows. Each tile therefore has to be completed before another one is added.
    auto add = [&](QString id, SymbolIcon icon, QString label, int64_t done, int64_t total, QColor accent,
                   bool running, bool compact, bool spinner, bool completion) -> SyncTile::Inputs & {
        TileSpec spec;
        spec.id = std::move(id);
        spec.showInCompact = compact;
        spec.tile.icon = icon;
        spec.tile.label = std::move(label);
        spec.tile.done = done;
        spec.tile.total = total;
        spec.tile.accent = accent;
        spec.tile.isRunning = running;
        spec.tile.showsSpinner = spinner;
        spec.tile.showsCompletion = completion;
        list.push_back(std::move(spec));
        return list.back().tile;
    };
    const QColor accent = AppColor::accent();

    // Without a cloud only the library's own work is shown.
    const bool syncs = !in.localOnly;
    if (syncs) {
        const bool uploading = in.uploadTotal > 0 && in.uploadDone < in.uploadTotal;
        // The done count is capped at the total, so 12 of 10 is handed over as 10 of 10. The tile
        // stays in the list with a total of 0 and is left out in compact mode only.
        add(QStringLiteral("upload"), SymbolIcon::uploadFill, tr("Upload"),
            std::min(in.uploadDone, in.uploadTotal), in.uploadTotal, accent, uploading, in.uploadTotal > 0,
            current == SyncPhase::uploading, true)
            .subtitle
            = tr("From this device");
    }

    if (syncs) {
        SyncTile::Inputs &download = add(QStringLiteral("download"), SymbolIcon::downloadFill, tr("Download"),
            in.downloadCount, 0, accent, in.hasSyncDownActivity,
            in.downloadCount > 0 || in.hasSyncDownActivity, current == SyncPhase::downloading, true);
        // While a sync runs with nothing received yet, a text takes the place of the figure 0. As
        // soon as one item has arrived, the count shows with its subtitle.
        if (in.hasSyncDownActivity && in.downloadCount == 0)
            download.counterOverride = tr("Checking for updates");
        else if (in.downloadCount > 0 || in.hasSyncDownActivity)
            download.subtitle = tr("This session");
    }

    add(QStringLiteral("index"), SymbolIcon::search, tr("Index"), std::min(in.indexDone, in.indexTotal),
        in.indexTotal, AppColor::green(), in.indexTotal > 0 && in.indexDone<in.indexTotal, in.indexTotal> 0,
        current == SyncPhase::indexing, true);

    int64_t imported = 0;
    bool importInCompact = false;
    // A running import shows its live scan count. Afterwards the last summary counts only if it
    // brought something new: 40 scanned with 0 new gives 0 and no compact tile.
    if (in.isImporting) {
        imported = in.importScanned;
        importInCompact = true;
    } else if (in.lastImportSummary && in.lastImportSummary->newCount >= 1) {
        imported = in.lastImportSummary->scannedCount;
        importInCompact = imported > 0;
    }
    add(QStringLiteral("import"), SymbolIcon::photo, tr("Import"), imported, 0, accent, in.isImporting,
        importInCompact, current == SyncPhase::importing, true);

    if (in.cloudPhotosDownloadingCount > 0)
        add(QStringLiteral("icloud_photos"), SymbolIcon::downloadFill, tr("Photo downloads"),
            in.cloudPhotosDownloadingCount, 0, accent, true, true, false, true);

    if (!syncs)
        return list;

    // Integer division drops the remainder, so 5,000,000 bytes are shown as 4.
    SyncTile::Inputs &cache = add(QStringLiteral("cache"), SymbolIcon::captureFull, tr("Cache"),
        in.cacheBytes / 1'048'576, 0, accent, false, false, false, false);
    cache.unit = tr("MB");
    // Its button opens the confirmation (attached when the tiles are drawn); only that purges.
    if (in.onPurgeCache)
        cache.actionTitle = tr("Purge");

    const int64_t seconds = retrySeconds(in.nextRetryAt, now);
    // Either a failure or a countdown is enough for the tile. Its running flag means that a
    // countdown is under way, and rebuild() uses that flag to decide whether to start the tick.
    if (in.failedCount >= 1 || seconds > 0) {
        SyncTile::Inputs &retry = add(QStringLiteral("retry"), SymbolIcon::errorBadge, tr("Couldn't upload"),
            in.failedCount, 0, AppColor::warning(), seconds > 0, true, false, true);
        if (seconds > 0)
            retry.subtitle = retrySubtitle(now);
        // A countdown without any failed item gets no button, since there is nothing to retry by
        // hand.
        if (in.onRetryFailed && in.failedCount >= 1) {
            retry.actionTitle = tr("Retry");
            retry.onAction = in.onRetryFailed;
        }
    }
    return list;
}

bool SyncDashboard::headerNamesPhase() const
{
    const Inputs &in = m_inputs;
    // Without a cloud the header always says where the library is.
    return in.localOnly || in.uploadTotal > 0 || in.downloadCount > 0 || in.indexTotal > 0 || in.isImporting
        || in.hasSyncDownActivity;
}

void SyncDashboard::rebuild()
{
    const bool empty = m_inputs.libraryCount == 0;
    m_empty->setVisible(empty);
    m_header->setVisible(!empty);
    setColour(m_empty, AppColor::secondary());
    // An empty library shows just the hint. The early return skips the code that would restart the
    // tick, so the tick has to be cancelled here, and showCleanup() hides a card that may still be
    // up.
    if (empty) {
        m_tileArea->setVisible(false);
        m_retryTick.cancel();
        showCleanup();
        return;
    }

    m_count->setText(tr("%n screenshots", nullptr, int(m_inputs.libraryCount)));
    const bool namesPhase = headerNamesPhase();
    m_bullet->setVisible(namesPhase);
    m_phase->setVisible(namesPhase);
    m_phase->setText(phaseWord());
    setColour(m_bullet, AppColor::secondary());
    // "All synced" in green; a library on this computer only is a plain fact, not a success.
    const bool idle = phase() == SyncPhase::idle;
    setColour(m_phase,
        idle ? (m_inputs.localOnly ? AppColor::secondary() : AppColor::green()) : AppColor::accent());
    showPauseChip(*m_chip, m_inputs.pauseReason);

    // The fresh specs replace those that tickRetry() has edited in the meantime.
    m_specs = tiles(m_clock.now());
    // tiles() is const and sets only the title; the action opens a dialog through a method that is
    // not const, so it is attached here.
    for (TileSpec &spec : m_specs)
        if (spec.id == QStringLiteral("cache") && spec.tile.actionTitle)
            spec.tile.onAction = [this] { presentPurgeConfirmation(); };
    // In compact mode the tile area goes away together with the phase word; the full layout keeps
    // it.
    m_tileArea->setVisible(!m_inputs.compact || namesPhase);
    layOutTiles();
    // A rebuild can come at any time between two ticks. Cancelling first keeps a single countdown
    // running.
    m_retryTick.cancel();
    const auto retry = std::find_if(m_specs.begin(), m_specs.end(),
        [](const TileSpec &s) { return s.id == QStringLiteral("retry") && s.tile.isRunning; });
    if (retry != m_specs.end())
        m_retryTick = m_clock.scheduleAfter(retryTick, this, [this] { tickRetry(); });
    showCleanup();
}

// Rebuilds the grid from m_specs but reuses the tile widgets by id, so a refresh updates a tile in
// place instead of creating it again.
void SyncDashboard::layOutTiles()
{
    // Deleting a layout item leaves its widget alone; the tiles remain children of the tile area
    // and are added again below.
    while (m_grid->count() > 0)
        delete m_grid->takeAt(0);
    m_shown.clear();
    QSet<QString> kept;
    // One spacing is added to the width because n tiles need only n - 1 gaps. A width of 600 gives
    // 600 / 146 = 4 columns, which take 578 of the 594 available. A very narrow widget still gets
    // one column.
    const int columns = m_inputs.compact
        ? 1
        : std::max(1, (width() - 2 * shadowMargin + tileSpacing) / (tileMinimumWidth + tileSpacing));
    int slot = 0;
    for (const TileSpec &spec : m_specs) {
        if (m_inputs.compact && !spec.showInCompact)
            continue;
        SyncTile::Inputs inputs = spec.tile;
        inputs.fillsHeight = !m_inputs.compact;
        // A reference to the map entry, which starts as null for a new id, so the assignment below
        // also stores the tile for later layouts.
        SyncTile *&tile = m_tiles[spec.id];
        if (!tile)
            tile = new SyncTile(inputs, m_tileArea, &m_clock);
        else
            tile->setInputs(inputs);
        tile->setObjectName(spec.id);
        tile->setVisible(true);
        m_grid->addWidget(tile, slot / columns, slot % columns);
        ++slot;
        kept.insert(spec.id);
        m_shown.push_back(spec.id);
    }
    // Tiles not used this time are hidden and kept, ready for the next time their id appears.
    for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it)
        if (!kept.contains(it.key()))
            it.value()->setVisible(false);
}

// Renews only the countdown text. The other specs stay as the last rebuild left them, and the tick
// schedules its own successor.
void SyncDashboard::tickRetry()
{
    const auto retry = std::find_if(
        m_specs.begin(), m_specs.end(), [](const TileSpec &s) { return s.id == QStringLiteral("retry"); });
    if (retry == m_specs.end())
        return;
    const std::optional<QString> subtitle = retrySubtitle(m_clock.now());
    retry->tile.subtitle = subtitle;
    // With no failed item and no time left the tile has lost both reasons to exist, so it is
    // removed and the ticking ends. The iterator is invalid after erase() and must not be used
    // again.
    if (retry->tile.done < 1 && !subtitle) {
        m_specs.erase(retry);
        layOutTiles();
        return;
    }
    layOutTiles();
    m_retryTick = m_clock.scheduleAfter(retryTick, this, [this] { tickRetry(); });
}

void SyncDashboard::presentPurgeConfirmation()
{
    // One confirmation at a time: another press while the box is up does nothing.
    if (m_purgeConfirmation)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Purge Originals Cache?"),
        tr("Purge Originals Cache?"), QMessageBox::Cancel, this);
    box->setInformativeText(
        tr("Evicted full-resolution originals will download again from the cloud when opened."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton *purge = box->addButton(tr("Purge Cache"), QMessageBox::DestructiveRole);
    purge->setAccessibleName(tr("Purge Cache"));
    connect(purge, &QPushButton::clicked, this, [this] {
        // The callback is looked up at the click, not when the box opens, so inputs set in the
        // meantime count. If they no longer hold one, the click purges nothing.
        if (m_inputs.onPurgeCache)
            m_inputs.onPurgeCache();
    });
    m_purgeConfirmation = box;
    // open() returns at once, so the dashboard goes on updating behind the box.
    box->open();
}

void SyncDashboard::showCleanup()
{
    // Reads the coalesced value, not the raw input, so the card keeps its minimum phase time and
    // lingers at the end.
    const std::optional<ScreenshotStore::LibraryCleanupProgress> &shown = m_coalescer->displayed();
    if (!shown || m_inputs.libraryCount == 0) {
        if (m_cleanupCard)
            m_cleanupCard->setVisible(false);
        return;
    }
    // The card is created when first needed and then only hidden and shown. Its place is directly
    // below the tiles, above the stretch that ends the column.
    if (!m_cleanupCard) {
        m_cleanupCard = new LibraryCleanupProgressView(*shown, this);
        m_column->insertWidget(m_column->indexOf(m_tileArea) + 1, m_cleanupCard);
    }
    m_cleanupCard->setProgress(*shown);
    m_cleanupCard->setVisible(true);
}

QMessageBox *SyncDashboard::purgeConfirmation() const
{
    return m_purgeConfirmation;
}

std::vector<QString> SyncDashboard::shownTileIDs() const
{
    // isHidden() asks whether the area was hidden explicitly, so the answer is right even before
    // the dashboard itself is on screen.
    return m_tileArea->isHidden() ? std::vector<QString> {} : m_shown;
}

SyncTile *SyncDashboard::tile(const QString &id) const
{
    // An unknown id yields null, and so does a tile that was kept but is hidden at present.
    SyncTile *found = m_tiles.value(id);
    return found && !found->isHidden() ? found : nullptr;
}

void SyncDashboard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the number of columns depends on the width, so the existing specs are laid out again
    // without a rebuild.
    layOutTiles();
}

void SyncDashboard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        rebuild();
}

} // namespace tessaly
