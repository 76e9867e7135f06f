/*
 * Draws one export as a modal sheet, redrawn as a whole from the model's phase. The constructor
 * builds the widgets once and connects phaseChanged to render(), which shows, hides and fills
 * them; showEvent() starts the model. Cancel only asks the model to stop, and the sheet changes
 * when the next phase arrives. Close, Escape and the window's own close button pass mayDismiss()
 * first and then meet in goAway(), which the destructor calls too; m_wentAway lets its clean-up
 * happen once.
 */
#include "tessaly/Export/DataExportProgressView.h"

#include "tessaly/FileStore/DetachedTask.h"

#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tessaly {

DataExportProgressView::DataExportProgressView(
    DataExportModel::Inputs inputs, CompletedActions completedActions, QWidget *parent, OutcomeLook look)
    : QDialog(parent)
    , m_inputs(std::move(inputs))
    , m_completedActions(std::move(completedActions))
    , m_look(std::move(look))
{
    setObjectName(QStringLiteral("TessalyDataExportSheet"));
    setWindowTitle(tr("Export Library"));
    setWindowModality(Qt::WindowModal);
    // A sheet of a tray program: closing it never ends the program, even when no other window shows.
    setAttribute(Qt::WA_QuitOnClose, false);
    setMinimumWidth(280);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto *status = new QVBoxLayout;
    status->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    m_headline = new QLabel(this);
    m_headline->setObjectName(QStringLiteral("TessalyDataExportHeadline"));
    m_headline->setAlignment(Qt::AlignCenter);
    QFont headlineFont = m_headline->font();
    headlineFont.setBold(true);
    m_headline->setFont(headlineFont);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_status = new QLabel(this);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->addWidget(m_icon);
    status->addWidget(m_headline);
    status->addWidget(m_bar);
    status->addWidget(m_status);
    layout->addLayout(status);
    m_buttons = new QVBoxLayout;
    m_buttons->setSpacing(16);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setAccessibleName(tr("Cancel export"));
    m_close = new QPushButton(tr("Close"), this);
    m_close->setAccessibleName(tr("Close"));
    m_buttons->addWidget(m_cancel);
    m_buttons->addWidget(m_close);
    layout->addLayout(m_buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancel(); });
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (mayDismiss())
            goAway();
    });
    connect(&m_model, &DataExportModel::phaseChanged, this, &DataExportProgressView::render);
    // Drawn once before the first show, so the widgets that don't belong to the starting phase are
    // already hidden when the sheet appears.
    render(m_model.phase());
}

DataExportProgressView::~DataExportProgressView()
{
    // Covers a sheet destroyed without being closed. The members still exist while this body runs,
    // so goAway() can use m_model.
    goAway();
}

QString DataExportProgressView::progressLine(const QString &title, int64_t done, int64_t total)
{
    // With title "Building", 3 of 12 gives "Building 3/12"; 3 of 0 gives "Building".
    if (total < 1)
        return title;
    return title + QLatin1Char(' ') + QString::number(done) + QLatin1Char('/') + QString::number(total);
}

void DataExportProgressView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The model starts one export only: showing the sheet again starts nothing new.
    m_model.start(m_inputs);
}

// showOutcome() sets the palette of the headline label, not of the sheet, so redrawing here does
// not lead back into this handler.
void DataExportProgressView::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The outcome's colours follow a switch between the light and the dark scheme.
    if (event->type() == QEvent::PaletteChange)
        render(m_model.phase());
}

void DataExportProgressView::setCloseDisabled(bool disabled)
{
    m_closeDisabled = disabled;
    // The flag alone changes nothing on screen; render() passes it on to the Close button.
    render(m_model.phase());
}

bool DataExportProgressView::mayDismiss() const
{
    return !m_model.phase().isRunning() && !m_closeDisabled;
}

// Escape arrives here. While the export runs or Close is disabled, it is swallowed. goAway() calls
// QDialog::reject() by its qualified name, so it does not come back to this override.
void DataExportProgressView::reject()
{
    if (mayDismiss())
        goAway();
}

void DataExportProgressView::closeEvent(QCloseEvent *event)
{
    if (!mayDismiss()) {
        event->ignore();
        return;
    }
    // Hides the dialog before the base handler runs, which then finds nothing left to reject and
    // accepts the event.
    goAway();
    QDialog::closeEvent(event);
}

void DataExportProgressView::goAway()
{
    if (m_wentAway)
        return;
    // Set before the work below, so that a slot answering the dialog's signals, or the destructor
    // later, cannot delete or cancel a second time.
    m_wentAway = true;
    // The archive's path is copied into the task below, which may still run after the sheet and
    // its model are gone. Every phase other than completed goes to cancel().
    const DataExportModel::Phase &phase = m_model.phase();
    if (phase.kind == DataExportModel::Phase::Kind::completed) {
        // On a worker, as the archive may be large; a failure leaves it to the next launch's purge.
        [[maybe_unused]] QFuture<void> removing
            = runDetached(TaskPriority::utility, [archive = phase.fileURL] { QFile::remove(archive); });
    } else
        m_model.cancel();
    // A sheet that is not showing, such as one destroyed while hidden, emits no rejected() or
    // finished() signal.
    if (isVisible())
        QDialog::reject();
}

void DataExportProgressView::showProgress(const QString &title, int64_t done, int64_t total)
{
    // Also ends the indeterminate state, the range 0 to 0, that the preparing phase leaves behind.
    m_bar->setRange(0, 1000);
    // The bar counts in thousandths because it takes int while the counts are 64-bit: 3 of 8 gives
    // 375, 1 of 3 gives 333. A total below 1 shows an empty bar and avoids dividing by zero.
    m_bar->setValue(total < 1 ? 0 : int(1000 * done / total));
    m_bar->setVisible(true);
    m_status->setText(progressLine(title, done, total));
    m_bar->setAccessibleName(total < 1 ? title : tr("%1 %2 of %3").arg(title).arg(done).arg(total));
}

void DataExportProgressView::showOutcome(Outcome outcome, const QString &headline, const QString &note)
{
    m_bar->setVisible(false);
    const QColor colour = m_look.colour ? m_look.colour(outcome) : palette().color(QPalette::WindowText);
    // The symbol is asked for in the headline's colour and for this screen's pixel ratio. A null
    // pixmap, from a missing or a refusing function, hides the icon label.
    const QPixmap symbol
        = m_look.symbol ? m_look.symbol(outcome, colour, 24, devicePixelRatioF()) : QPixmap();
    m_icon->setPixmap(symbol);
    m_icon->setVisible(!symbol.isNull());
    // Starts from the label's own palette so that only the text colour changes.
    QPalette palette = m_headline->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_headline->setPalette(palette);
    m_headline->setText(headline);
    m_headline->setVisible(true);
    m_status->setText(note);
    m_status->setVisible(!note.isEmpty());
}

void DataExportProgressView::render(const DataExportModel::Phase &phase)
{
    using Kind = DataExportModel::Phase::Kind;
    // Undoes what showOutcome() may have set. The bar is not reset here because each phase below
    // sets its visibility itself.
    m_icon->setVisible(false);
    m_headline->setVisible(false);
    m_status->setVisible(true);
    switch (phase.kind) {
    case Kind::preparing:
        m_bar->setRange(0, 0); // indeterminate
        m_bar->setVisible(true);
        m_bar->setAccessibleName(tr("Preparing\u2026"));
        m_status->setText(tr("Preparing\u2026"));
        break;
    case Kind::exporting:
        showProgress(
            phase.fetchingFromCloud ? tr("Downloading from the cloud\u2026") : tr("Building archive\u2026"),
            phase.done, phase.total);
        break;
    case Kind::recoveringOriginals:
        showProgress(tr("Retrying cloud downloads\u2026"), phase.done, phase.total);
        break;
    case Kind::completed:
        showOutcome(Outcome::completed, tr("Export complete"),
            phase.originalsUnavailable >= 1 ? QString::number(phase.originalsUnavailable) + QLatin1Char(' ')
                    + tr("screenshots exported without a full-resolution image.")
                                            : QString());
        break;
    case Kind::failed:
        showOutcome(Outcome::failed, tr("Export failed"), phase.message);
        break;
    case Kind::cancelled:
        showOutcome(Outcome::cancelled, tr("Export cancelled"), QString());
        break;
    }
    const bool running = phase.isRunning();
    m_cancel->setVisible(running);
    // render() runs again on palette changes and on setCloseDisabled(), so the actions are built
    // only while none exist. m_actions turns null if the widget is deleted, and the next completed
    // render then asks for a new one.
    if (phase.kind == Kind::completed && !m_actions && m_completedActions) {
        m_actions = m_completedActions(phase.fileURL, this);
        if (m_actions) {
            m_buttons->insertWidget(0, m_actions);
            m_actions->show(); // made after the sheet was shown: not shown with it
        }
    }
    m_close->setVisible(!running);
    m_close->setEnabled(!m_closeDisabled);
    // The default button follows the visible one, so Enter cancels a running export and closes an
    // ended one.
    if (running)
        m_cancel->setDefault(true);
    else
        m_close->setDefault(true);
}

} // namespace tessaly
