/*
 * Turns the slider's position into a library limit and steers each change through the store's
 * decision, the explainer, the destructive question and the trim. A change that needs confirming
 * is held in m_pending while the explainer is open and moves to m_confirming for the question;
 * while either is set, the slider does not follow limits set elsewhere. The dialogs' finished()
 * handlers look at m_confirming to tell going on from backing out, so the order in which it is set
 * and cleared matters. Store calls run as coroutines that hold this widget and the store weakly.
 */
#include "tessaly/Maintenance/LibraryCapSettingsContent.h"

#include "Sync/SyncActivityReporter.h"
#include "tessaly/Maintenance/LibraryCapConfirmer.h"
#include "tessaly/Maintenance/LibraryCapExplainerView.h"
#include "tessaly/Maintenance/LibraryCapFailureAlert.h"
#include "tessaly/Maintenance/LibraryCapTexts.h"
#include "tessaly/App/AppSettings.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSlider>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// Stays on a single line unless the caller turns word wrap on, as the sync note and the
// description do.
QLabel *secondaryLabel(QWidget *parent, const QFont &font)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AppColor::secondary());
    label->setPalette(palette);
    return label;
}

// Anything at or past the stop counts, so a larger value is never shown or committed as a number.
bool isUnlimited(int value)
{
    return value >= LibraryCapSettingsContent::unlimitedStop;
}

} // namespace

// Worked out from the change's own counts, so the sheet, the question and the failure alert name
// the same figure.
int64_t LibraryCapSettingsContent::PendingLibraryCap::excess() const
{
    return LibraryCapTexts::excessCount(totalCount, newCap);
}

LibraryCapSettingsContent::LibraryCapSettingsContent(Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_env(std::move(environment))
{
    setObjectName(QStringLiteral("tessalyLibraryCapSettings"));
    auto *section = new QVBoxLayout(this);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(tr("Library limit"), this);
    title->setFont(AppFont::body());
    header->addWidget(title);
    header->addStretch(1);
    m_capLabel = secondaryLabel(this, AppFont::body());
    header->addWidget(m_capLabel);
    section->addLayout(header);

    m_slider = new QSlider(Qt::Horizontal, this);
    // In hundreds: 2 is 200, 50 the "Unlimited" stop.
    m_slider->setRange(minimumCap / step, unlimitedStop / step);
    // Steps are in slider units of 100 screenshots: an arrow key moves the limit by 100, a page
    // step by 500.
    m_slider->setSingleStep(1);
    m_slider->setPageStep(5);
    m_slider->setFocusPolicy(Qt::StrongFocus);
    m_slider->setAccessibleName(tr("Library limit"));
    title->setBuddy(m_slider);
    section->addWidget(m_slider);

    m_estimate = secondaryLabel(this, AppFont::caption());
    section->addWidget(m_estimate);
    m_syncNote = secondaryLabel(this, AppFont::caption());
    m_syncNote->setWordWrap(true);
    m_syncNote->setText(
        tr("New imports stop at the limit right away; screenshots already over it are removed "
           "once syncing finishes."));
    section->addWidget(m_syncNote);
    m_description = secondaryLabel(this, AppFont::caption());
    m_description->setWordWrap(true);
    section->addWidget(m_description);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Runs after the labels exist, because it fills them in, and before valueChanged is connected.
    // No store or no limit puts the slider on "Unlimited".
    setImportCapCount(
        m_env.store && m_env.store->libraryCap() ? int(*m_env.store->libraryCap()) : unlimitedStop);
    updateSyncNote();

    // Fires for the user's edits and for setImportCapCount alike. m_settingValue tells them apart;
    // without it, following the store would commit the value straight back. The labels still
    // follow every move of a drag.
    connect(m_slider, &QSlider::valueChanged, this, [this] {
        updateLabels();
        // A drag commits when it ends; a key press or a click on the groove is an edit of its own.
        if (!m_settingValue && !m_slider->isSliderDown())
            commitImportCapCount();
    });
    // The value changes of a drag were only displayed, so the release is what commits. Pressing
    // and releasing the handle without moving it commits the unchanged value too.
    connect(m_slider, &QSlider::sliderReleased, this, &LibraryCapSettingsContent::commitImportCapCount);
    if (m_env.store)
        connect(m_env.store, &ScreenshotStore::libraryCapChanged, this,
            &LibraryCapSettingsContent::followStoreLimit);
    if (m_env.syncActivity) {
        connect(m_env.syncActivity, &SyncActivityReporter::isSyncEngineActiveChanged, this,
            &LibraryCapSettingsContent::updateSyncNote);
        connect(m_env.syncActivity, &SyncActivityReporter::hasCompletedInitialSyncDownChanged, this,
            &LibraryCapSettingsContent::updateSyncNote);
    }
}

LibraryCapSettingsContent::~LibraryCapSettingsContent()
{
    // Top-level dialogs of this section go with it.
    delete m_explainer.data();
    // Both dialogs are children of window(), not of this widget, and could outlive it. The guarded
    // pointer of a dialog that has already been deleted is null, and deleting null does nothing.
    delete m_alert.data();
}

QString LibraryCapSettingsContent::capLabel(int value)
{
    return isUnlimited(value) ? tr("Unlimited") : tr("%1 screenshots").arg(QLocale().toString(value));
}

QString LibraryCapSettingsContent::description(int value)
{
    if (isUnlimited(value))
        return tr(
            "Keeps every screenshot. Nothing is ever removed from Tessaly's library or its cloud copy.");
    return tr(
        "Keeps only your newest %1 screenshots. When your library grows past the limit, the oldest are "
        "removed from Tessaly's library and its cloud copy on every computer that syncs with it \u2014 "
        "Tessaly never deletes anything from your screenshot folder on its own. Free Up Space moves synced "
        "screenshots to the Trash only after you confirm.")
        .arg(QLocale().toString(value));
}

// For 1000 this is 1000 × 3,000,000 = 3,000,000,000 bytes, which SI units show as 3.0 GB. The
// product needs 64 bits: 4900 gives 14.7 billion, past a 32-bit int.
QString LibraryCapSettingsContent::estimate(int value)
{
    const qint64 bytes = qint64(value) * bytesPerScreenshot;
    return QStringLiteral("\u2248 ") + QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

int LibraryCapSettingsContent::importCapCount() const
{
    return m_slider->value() * step;
}

// Reads the settings, not the store. Missing settings or no limit count as "Unlimited", and a
// limit above 5000 is cut to 5000 before it is narrowed to int.
int LibraryCapSettingsContent::limitInForce() const
{
    const auto cap = m_env.settings ? m_env.settings->libraryCap() : std::nullopt;
    return cap ? int(std::min<int64_t>(*cap, unlimitedStop)) : unlimitedStop;
}

// The division drops the remainder, so 1234 becomes position 12 and shows as 1200; 150 becomes 1,
// which the slider's range lifts to 2, or 200. updateLabels is called here as well because
// setValue emits nothing when the position stays the same.
void LibraryCapSettingsContent::setImportCapCount(int value)
{
    m_settingValue = true;
    m_slider->setValue(value / step);
    m_settingValue = false;
    updateLabels();
}

void LibraryCapSettingsContent::updateLabels()
{
    const int value = importCapCount();
    const QString label = capLabel(value);
    m_capLabel->setText(label);
    m_slider->setToolTip(tr("Library limit: ") + label);
    m_slider->setAccessibleDescription(label);
    m_estimate->setVisible(!isUnlimited(value));
    m_estimate->setText(estimate(value));
    m_description->setText(description(value));
}

// A missing reporter hides the note, just as a finished first download does.
void LibraryCapSettingsContent::updateSyncNote()
{
    const SyncActivityReporter *sync = m_env.syncActivity;
    m_syncNote->setVisible(sync && sync->isSyncEngineActive() && !sync->hasCompletedInitialSyncDown());
}

// The limit may have changed while the section was hidden, so the slider is brought in line on
// showing, unless a change is still being confirmed.
void LibraryCapSettingsContent::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_pending && !m_confirming)
        setImportCapCount(limitInForce());
}

void LibraryCapSettingsContent::followStoreLimit()
{
    // A limit set elsewhere (another computer, the store's own confirmation) moves the slider
    // unless the user is in the middle of confirming one here; "no limit" leaves it alone.
    const auto cap = m_env.store ? m_env.store->libraryCap() : std::nullopt;
    if (cap && !m_pending && !m_confirming)
        setImportCapCount(int(std::min<int64_t>(*cap, unlimitedStop)));
}

void LibraryCapSettingsContent::commitImportCapCount()
{
    const int value = importCapCount();
    const std::optional<int64_t> requested
        = isUnlimited(value) ? std::nullopt : std::optional<int64_t>(value);
    if (!m_env.store)
        return;
    // The lambda captures nothing and takes everything by value: a coroutine keeps its parameters
    // in its own frame, while captures would be gone with the temporary lambda once this statement
    // ends.
    [](QPointer<LibraryCapSettingsContent> self, QPointer<ScreenshotStore> store,
        std::optional<int64_t> requested) -> QCoro::Task<> {
        QCoro::Task<ScreenshotStore::LibraryCapCommitDecision> committing
            = store->commitLibraryCap(requested);
        const ScreenshotStore::LibraryCapCommitDecision decision = co_await std::move(committing);
        // The section may have been destroyed while the store was deciding.
        if (!self)
            co_return;
        using Kind = ScreenshotStore::LibraryCapCommitDecision::Kind;
        if (decision.kind == Kind::applied) {
            // A limit applied at once replaces any change still waiting for its explainer.
            self->m_pending.reset();
            LibraryCapConfirmer::recordChanged();
        } else if (decision.kind == Kind::confirmationRequired && requested) {
            // The total and the growth flag come from the store's decision and travel with the
            // change, so both dialogs speak of the same numbers.
            self->presentExplainer(PendingLibraryCap { QUuid::createUuid(),
                std::max<int64_t>(*requested, minimumCap), decision.totalCount, decision.countMayGrow });
        }
        // Superseded: a later commit or a confirmation took over and answers for itself.
    }(this, m_env.store, requested);
}

// Can run twice for one dismissal: Cancel in the explainer arrives through cancelled() and again
// through finished(). The second run just sets the same limit again.
void LibraryCapSettingsContent::revertImportCapCount()
{
    m_pending.reset();
    m_confirming.reset();
    setImportCapCount(limitInForce());
}

void LibraryCapSettingsContent::presentExplainer(const PendingLibraryCap &pending)
{
    // The old sheet lives on until the event loop deletes it. Disconnecting it first keeps its
    // signals from reverting the change stored below.
    if (m_explainer) {
        m_explainer->disconnect(this);
        m_explainer->deleteLater();
    }
    m_pending = pending;
    // The values are filled by position: limit, total, excess, growth flag. The first three share
    // a type, so reordering the members would mix up the numbers without a compile error.
    auto *explainer = new LibraryCapExplainerView(
        { pending.newCap, pending.totalCount, pending.excess(), pending.mayGrow }, m_env.isImporting,
        window());
    explainer->setAttribute(Qt::WA_DeleteOnClose);
    // The explainer is passed as the receiver too, which is what bounds the life of the raw
    // pointer in the callback.
    if (m_env.followImporting)
        m_env.followImporting(explainer, [explainer] { explainer->refreshHeadline(); });
    m_explainer = explainer;
    connect(explainer, &LibraryCapExplainerView::continued, this, [this, explainer] {
        // Has to be set before accept(), which emits finished() at once; that handler would
        // otherwise take Continue for backing out and revert.
        m_confirming = m_pending;
        m_pending.reset();
        explainer->accept();
        // Empty if the pending change was withdrawn in the meantime; finished() has then already
        // reverted and no question follows.
        if (m_confirming)
            presentConfirmation(*m_confirming);
    });
    connect(explainer, &LibraryCapExplainerView::cancelled, this,
        &LibraryCapSettingsContent::revertImportCapCount);
    // Escape and closing the window send no signal of their own, so this is where they are caught.
    connect(explainer, &QDialog::finished, this, [this] {
        if (!m_confirming)
            revertImportCapCount();
    });
    explainer->open();
}

void LibraryCapSettingsContent::presentConfirmation(const PendingLibraryCap &pending)
{
    QString message
        = LibraryCapTexts::confirmationMessage(pending.totalCount, pending.newCap, pending.excess());
    if (pending.mayGrow)
        message += QLatin1Char(' ') + LibraryCapTexts::countMayGrowSentence();
    // Asked afresh, since an import may have started or ended after the sheet was written. The
    // question's text is not updated once it is open.
    if (m_env.isImporting && m_env.isImporting())
        message += QLatin1Char(' ') + LibraryCapTexts::importStopsSentence();
    auto *alert = new ConfirmationDialog({ LibraryCapTexts::title(pending.excess()), message,
                                             LibraryCapTexts::deleteButton(pending.excess()) },
        window());
    alert->setObjectName(QStringLiteral("tessalyLibraryCapConfirmation"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = alert;
    // The change is captured by value because `pending` refers into m_confirming, which
    // confirmLibraryCapDeletion resets.
    connect(alert, &ConfirmationDialog::destructiveChosen, this,
        [this, pending] { confirmLibraryCapDeletion(pending); });
    connect(alert, &ConfirmationDialog::cancelChosen, this, &LibraryCapSettingsContent::revertImportCapCount);
    // Escape or closing the window: the change is abandoned like "Cancel".
    connect(alert, &QDialog::finished, this, [this] {
        if (m_confirming)
            revertImportCapCount();
    });
    alert->open();
}

void LibraryCapSettingsContent::confirmLibraryCapDeletion(const PendingLibraryCap &pending)
{
    // Without a store nothing is deleted, and m_confirming stays set, so the question's finished()
    // handler reverts the slider.
    if (!m_env.store)
        return;
    // Once this is empty, the question's finished() handler no longer reverts, and limits from the
    // store move the slider again.
    m_confirming.reset();
    [](QPointer<LibraryCapSettingsContent> self, QPointer<ScreenshotStore> store,
        PendingLibraryCap pending) -> QCoro::Task<> {
        QCoro::Task<bool> confirming
            = LibraryCapConfirmer::confirm(store, pending.newCap, pending.totalCount);
        const bool trimmed = co_await std::move(confirming);
        if (trimmed || !self)
            co_return;
        // The confirmed limit stays in force: the slider shows it, and the alert says what failed.
        self->setImportCapCount(self->limitInForce());
        // This is the excess known when the change was made, not a tally of what the trim left
        // behind.
        self->presentFailure(pending.excess());
    }(this, m_env.store, pending);
}

void LibraryCapSettingsContent::presentFailure(int64_t count)
{
    // The old alert has to close before the new count is stored: its finished() handler still
    // finds itself in m_failure and clears the count.
    if (m_failure)
        m_failure->close();
    m_cleanupFailureCount = count;
    LibraryCapFailureAlert *alert = LibraryCapFailureAlert::present(count, window());
    m_failure = alert;
    // Only the current alert may clear the count; a late signal from a replaced one is ignored.
    connect(alert, &QDialog::finished, this, [this, alert] {
        if (m_failure == alert)
            m_cleanupFailureCount.reset();
    });
}

} // namespace tessaly
