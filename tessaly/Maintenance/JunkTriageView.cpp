#include "tessaly/Maintenance/JunkTriageView.h"

#include "Core/Logging.h"
#include "tessaly/Maintenance/JunkTriageModel.h"
#include "tessaly/Maintenance/JunkTriageRow.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcJunkTriage, "JunkTriage")

namespace {

QProgressBar *makeSpinner(QWidget *parent, int width)
{
    auto *spinner = new QProgressBar(parent);
    spinner->setRange(0, 0); // busy
    spinner->setTextVisible(false);
    spinner->setFixedWidth(width);
    spinner->setAccessibleName(JunkTriageView::tr("Working"));
    return spinner;
}

void setSecondary(QLabel *label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AppColor::secondary());
    label->setPalette(palette);
}

} // namespace

JunkTriageView::JunkTriageView(JunkTriageModel &model, FeedThumbnailLoader &thumbnails, Clock &clock,
    std::function<bool(const QString &)> isFeatureEnabled, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_thumbnails(thumbnails)
    , m_clock(clock)
    , m_isFeatureEnabled(std::move(isFeatureEnabled))
{
    setObjectName(QStringLiteral("TessalyJunkTriageWindow"));
    setWindowTitle(tr("Junk Triage"));
    setAccessibleName(tr("Junk Triage"));
    setFixedSize(windowSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());

    m_content = new QStackedWidget(this);
    m_loadingPage = new QWidget(m_content);
    auto *loading = new QVBoxLayout(m_loadingPage);
    loading->addStretch();
    loading->addWidget(makeSpinner(m_loadingPage, 120), 0, Qt::AlignHCenter);
    loading->addStretch();
    m_listPage = new QScrollArea(m_content);
    auto *scroll = static_cast<QScrollArea *>(m_listPage);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *rowsHost = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(rowsHost);
    m_rowsLayout->setContentsMargins(12, 8, 12, 8);
    m_rowsLayout->setSpacing(2);
    m_rowsLayout->addStretch();
    scroll->setWidget(rowsHost);
    m_emptyPage = makeEmptyState();
    m_content->addWidget(m_loadingPage);
    m_content->addWidget(m_listPage);
    m_content->addWidget(m_emptyPage);
    column->addWidget(m_content, 1);

    connect(&m_model, &JunkTriageModel::changed, this, [this] {
        if (!m_isLoading || m_scanPending)
            rebuildRows();
        refresh();
    });
    refresh();
}

JunkTriageView::~JunkTriageView() = default;

QWidget *JunkTriageView::makeHeader()
{
    auto *header = new QWidget(this);
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, AppColor::card());
    header->setPalette(palette);
    auto *rows = new QVBoxLayout(header);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(4);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *title = new QLabel(tr("Junk Triage"), header);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titleRow->addWidget(title);
    titleRow->addStretch();
    m_movingSpinner = makeSpinner(header, 48);
    titleRow->addWidget(m_movingSpinner);
    m_moveButton = new QPushButton(header);
    m_moveButton->setObjectName(QStringLiteral("junkTriageMoveButton"));
    m_moveButton->setIcon(
        QIcon::fromTheme(QStringLiteral("user-trash"), style()->standardIcon(QStyle::SP_TrashIcon)));
    QPalette destructive = m_moveButton->palette();
    destructive.setColor(QPalette::ButtonText, AppColor::destructive());
    m_moveButton->setPalette(destructive);
    connect(m_moveButton, &QPushButton::clicked, this, &JunkTriageView::confirmMove);
    titleRow->addWidget(m_moveButton);
    rows->addLayout(titleRow);

    m_explanation = new QLabel(header);
    m_explanation->setWordWrap(true);
    m_explanation->setTextFormat(Qt::PlainText);
    setSecondary(m_explanation);
    rows->addWidget(m_explanation);
    m_result = new QLabel(header);
    m_result->setTextFormat(Qt::PlainText);
    m_result->setWordWrap(true);
    rows->addWidget(m_result);
    return header;
}

QWidget *JunkTriageView::makeEmptyState()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->addStretch();
    auto *title = new QLabel(tr("Nothing to Review"), page);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    auto *description
        = new QLabel(tr("No near-duplicates or near-blank screenshots have been found yet."), page);
    description->setAlignment(Qt::AlignHCenter);
    description->setWordWrap(true);
    setSecondary(description);
    column->addWidget(title);
    column->addWidget(description);
    column->addStretch();
    return page;
}

void JunkTriageView::start()
{
    if (!m_isFeatureEnabled || !m_isFeatureEnabled(QLatin1String(featureFlag))) {
        qCInfo(lcJunkTriage) << "start: junk triage is switched off; closing";
        // After the caller's own handling of the opening has finished.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    [[maybe_unused]] auto loading = load();
}

QCoro::Task<> JunkTriageView::load()
{
    QPointer<JunkTriageView> self(this);
    m_isLoading = true;
    refresh();
    co_await m_model.loadJunkTriage();
    if (!self)
        co_return;
    // The list shows from its first slice on and fills in below; the scan counts as finished
    // (and the move button shows) once its last row is made.
    m_scanPending = true;
    rebuildRows();
    if (self)
        refresh();
}

void JunkTriageView::finishScan()
{
    m_scanPending = false;
    m_isLoading = false;
    refresh();
    Q_EMIT scanFinished();
}

void JunkTriageView::confirmMove()
{
    if (m_isMovingToTrash || m_model.junkTriageSelection().isEmpty())
        return;
    if (m_confirmation)
        m_confirmation->close();
    const int count = int(m_model.junkTriageSelection().size());
    m_confirmation
        = new ConfirmationDialog({ tr("Move %1 screenshots to Trash?").arg(count),
                                     tr("You can restore them from the Trash."), tr("Move to Trash") },
            this);
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation->setWindowModality(Qt::WindowModal);
    connect(m_confirmation, &ConfirmationDialog::destructiveChosen, this,
        [this] { [[maybe_unused]] auto moving = moveSelectionToTrash(); });
    m_confirmation->open();
}

QCoro::Task<> JunkTriageView::moveSelectionToTrash()
{
    QPointer<JunkTriageView> self(this);
    m_isMovingToTrash = true;
    m_trashResult.reset();
    m_trashResultHadFailures = false;
    refresh();
    const JunkTriageModel::MoveResult result = co_await m_model.trashSelectedJunk();
    if (!self)
        co_return;
    m_isMovingToTrash = false;
    if (result.failed != 0) {
        m_trashResult
            = tr("Moved %1 to Trash \u2014 %2 couldn't be moved").arg(result.moved).arg(result.failed);
        m_trashResultHadFailures = true;
    } else if (result.moved != 0) {
        m_trashResult = tr("Moved %1 to Trash").arg(result.moved);
    }
    rebuildRows();
    refresh();
    Q_EMIT moveFinished();
}

void JunkTriageView::toggle(const QUuid &id)
{
    m_model.toggle(id);
}

QList<JunkTriageRow *> JunkTriageView::rows() const
{
    return m_rows;
}

QString JunkTriageView::contentState() const
{
    if (m_content->currentWidget() == m_loadingPage)
        return QStringLiteral("loading");
    return m_content->currentWidget() == m_listPage ? QStringLiteral("list") : QStringLiteral("empty");
}

void JunkTriageView::rebuildRows()
{
    const auto &entries = m_model.junkTriageRows();
    const auto &selection = m_model.junkTriageSelection();
    // Rows whose screenshots are still listed, in the same order (a move only takes some away),
    // keep their widget and only change their mark, which keeps the focus; the others go.
    qsizetype kept = 0;
    size_t next = 0;
    for (JunkTriageRow *row : std::as_const(m_rows)) {
        if (next < entries.size() && row->shot().id() == entries[next].shot.id()) {
            row->setSelected(selection.contains(row->shot().id()));
            m_rows[kept++] = row;
            ++next;
            continue;
        }
        row->deleteLater();
    }
    m_rows.resize(kept);
    m_builtRows = next;
    // A slice already on its way makes the rest.
    if (!m_sliceScheduled)
        buildPendingRows();
}

void JunkTriageView::buildPendingRows()
{
    m_sliceScheduled = false;
    const auto &entries = m_model.junkTriageRows();
    const auto &selection = m_model.junkTriageSelection();
    const size_t end = std::min(entries.size(), m_builtRows + size_t(rowsPerSlice));
    if (m_builtRows < end) {
        // A slice's rows join the list inside one box, shown as one: a row shown on its own in
        // the visible list lays out the whole list again, once per row.
        auto *slice = new QWidget;
        auto *sliceRows = new QVBoxLayout(slice);
        sliceRows->setContentsMargins(0, 0, 0, 0);
        sliceRows->setSpacing(m_rowsLayout->spacing());
        for (; m_builtRows < end; ++m_builtRows) {
            const JunkTriageModel::Entry &entry = entries[m_builtRows];
            const QUuid id = entry.shot.id();
            auto *row = new JunkTriageRow(
                entry.shot, entry.reason, selection.contains(id), [this, id] { toggle(id); }, m_thumbnails,
                m_clock, slice);
            sliceRows->addWidget(row);
            m_rows.append(row);
        }
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, slice); // above the closing stretch
    }
    if (m_builtRows < entries.size()) {
        if (!m_sliceScheduled) {
            m_sliceScheduled = true;
            QTimer::singleShot(0, this, &JunkTriageView::buildPendingRows);
        }
        return;
    }
    if (m_scanPending)
        finishScan();
}

void JunkTriageView::refresh()
{
    const bool hasRows = !m_model.junkTriageRows().empty();
    const int selected = int(m_model.junkTriageSelection().size());
    m_movingSpinner->setVisible(m_isMovingToTrash);
    m_moveButton->setVisible(!m_isMovingToTrash && !m_isLoading && hasRows);
    m_moveButton->setText(tr("Move %1 to Trash").arg(selected));
    m_moveButton->setAccessibleName(m_moveButton->text());
    m_moveButton->setEnabled(selected > 0);
    m_explanation->setText(m_model.isAestheticsScoringPending()
            ? tr("Still scanning your library \u2014 check back soon for more.")
            : tr("Older near-duplicates and near-blank screenshots only, ranked lowest-scored first. Nothing "
                 "is "
                 "deleted until you move your selection to Trash."));
    m_result->setVisible(m_trashResult.has_value());
    if (m_trashResult) {
        const QString mark = m_trashResultHadFailures ? QStringLiteral("\u26a0 ") : QStringLiteral("\u2713 ");
        m_result->setText(mark + *m_trashResult);
        m_result->setAccessibleName(*m_trashResult);
        QPalette palette = m_result->palette();
        palette.setColor(
            QPalette::WindowText, m_trashResultHadFailures ? AppColor::error() : AppColor::green());
        m_result->setPalette(palette);
    }
    if (m_isLoading && !m_scanPending)
        m_content->setCurrentWidget(m_loadingPage);
    else
        m_content->setCurrentWidget(hasRows ? m_listPage : m_emptyPage);
}

} // namespace tessaly
