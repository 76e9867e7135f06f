/*
 * Builds the triage window and runs its two asynchronous jobs, the scan and the move to the Trash.
 * The constructor lays out a header, a stack of loading, list and empty pages, and a bar at the
 * bottom; the loading page stays up until start() has led to a finished load(). Both jobs set
 * their flags and call refresh(), which derives the visible state from those flags, the last
 * result and the model, and which also runs whenever the model reports a change. confirmMove()
 * stands between the button and moveSelectionToTrash(). Around a reset of the list model,
 * rememberPlace() and restorePlace() carry the scroll position and current row across.
 */
#include "tessaly/Maintenance/JunkTriageView.h"

#include "Core/Logging.h"
#include "tessaly/Maintenance/JunkTriageListModel.h"
#include "tessaly/Maintenance/JunkTriageModel.h"
#include "tessaly/Maintenance/JunkTriageRowDelegate.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/DoneButtonBar.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcJunkTriage, "JunkTriage")

namespace {

// Serves both the loading page and the header. The bar shows no text, so the accessible name is
// what tells a screen reader what it means.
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
    // Changing a copy of the label's own palette leaves its other colours as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AppColor::secondary());
    label->setPalette(palette);
}

} // namespace

JunkTriageView::JunkTriageView(JunkTriageModel &model, FeedThumbnailLoader &thumbnails, Clock &clock,
    std::function<bool(const QString &)> isFeatureEnabled, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_isFeatureEnabled(std::move(isFeatureEnabled))
    , m_listModel(new JunkTriageListModel(model, thumbnails, clock, this))
{
    setObjectName(QStringLiteral("TessalyJunkTriageWindow"));
    setWindowTitle(tr("Junk Triage"));
    setAccessibleName(tr("Junk Triage"));
    setFixedSize(windowSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());

    // The stack has to exist before makeList(), which uses it as the list's parent. The header and
    // all three pages have to exist before the first refresh(), which uses them without null
    // checks.
    m_content = new QStackedWidget(this);
    m_loadingPage = new QWidget(m_content);
    auto *loading = new QVBoxLayout(m_loadingPage);
    loading->addStretch();
    loading->addWidget(makeSpinner(m_loadingPage, 120), 0, Qt::AlignHCenter);
    loading->addStretch();
    m_list = makeList();
    m_emptyPage = makeEmptyState();
    m_content->addWidget(m_loadingPage);
    m_content->addWidget(m_list);
    m_content->addWidget(m_emptyPage);
    column->addWidget(m_content, 1);
    column->addWidget(makeDoneButtonBar(this));

    // makeList() has already attached the model, so the list's own reset handler was connected
    // first and runs before restorePlace(). In the opposite order the list would clear the current
    // row just after it was restored.
    connect(m_listModel, &QAbstractItemModel::modelAboutToBeReset, this, &JunkTriageView::rememberPlace);
    connect(m_listModel, &QAbstractItemModel::modelReset, this, &JunkTriageView::restorePlace);
    connect(&m_model, &JunkTriageModel::changed, this, &JunkTriageView::refresh);
    // m_isLoading starts out true, so this first call selects the loading page and hides the move
    // button.
    refresh();
}

JunkTriageView::~JunkTriageView() = default;

QWidget *JunkTriageView::makeHeader()
{
    auto *header = new QWidget(this);
    // A plain child widget does not paint its palette's Window colour unless this is on; without
    // it the card colour below would not show.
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
    m_moveButton->setIcon(symbolIconImage(SymbolIcon::trash));
    QPalette destructive = m_moveButton->palette();
    destructive.setColor(QPalette::ButtonText, AppColor::destructive());
    m_moveButton->setPalette(destructive);
    connect(m_moveButton, &QPushButton::clicked, this, &JunkTriageView::confirmMove);
    titleRow->addWidget(m_moveButton);
    rows->addLayout(titleRow);

    m_explanation = new QLabel(header);
    m_explanation->setWordWrap(true);
    // Plain text keeps the label from guessing at rich text when a translation happens to contain
    // markup characters.
    m_explanation->setTextFormat(Qt::PlainText);
    setSecondary(m_explanation);
    rows->addWidget(m_explanation);
    // The mark and the text share one container, so refresh() shows or hides the whole result line
    // with a single call.
    m_resultRow = new QWidget(header);
    auto *resultLine = new QHBoxLayout(m_resultRow);
    resultLine->setContentsMargins(0, 0, 0, 0);
    resultLine->setSpacing(4);
    m_resultMark = new QLabel(m_resultRow);
    m_result = new QLabel(m_resultRow);
    m_result->setTextFormat(Qt::PlainText);
    m_result->setWordWrap(true);
    m_result->setFont(AppFont::caption());
    resultLine->addWidget(m_resultMark, 0, Qt::AlignTop);
    resultLine->addWidget(m_result, 1);
    rows->addWidget(m_resultRow);
    return header;
}

QListView *JunkTriageView::makeList()
{
    auto *list = new QListView(m_content);
    list->setObjectName(QStringLiteral("junkTriageList"));
    list->setAccessibleName(tr("Proposals"));
    list->setModel(m_listModel);
    // setItemDelegate() does not take ownership; the list deletes the delegate because it is its
    // parent.
    list->setItemDelegate(new JunkTriageRowDelegate(list));
    // Every row is one height: the list lays out any number of rows at once and paints only
    // the visible ones.
    list->setUniformItemSizes(true);
    // The check marks are the selection; the list's own only follows the current row.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // This stops editors from opening but not the check marks: the view offers mouse and key
    // events to the delegate's editorEvent() before it looks at the edit triggers.
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The step counts pixels because of the per-pixel mode above. Rows are at least 58 high, so
    // one step of 16 moves less than a third of a row.
    list->verticalScrollBar()->setSingleStep(16);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFrameShape(QFrame::NoFrame);
    list->setMouseTracking(true);
    list->viewport()->setBackgroundRole(QPalette::Window);
    list->viewport()->setCursor(Qt::PointingHandCursor);
    // The rows' accent, secondary and well colours follow the light or dark scheme.
    connect(
        &AppTheme::shared(), &AppTheme::colorSchemeChanged, list->viewport(), qOverload<>(&QWidget::update));
    return list;
}

QWidget *JunkTriageView::makeEmptyState()
{
    auto *page = new QWidget(this);
    auto *column = new QVBoxLayout(page);
    column->addStretch();
    m_emptySymbol = new QLabel(page);
    m_emptySymbol->setAlignment(Qt::AlignHCenter);
    m_emptySymbol->setPixmap(symbolIconTinted(SymbolIcon::imageActions, AppColor::secondary(), 32, devicePixelRatioF()));
    column->addWidget(m_emptySymbol);
    auto *title = new QLabel(tr("Nothing to Review"), page);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    auto *description = new QLabel(
        tr("Image analysis hasn't found any near-duplicates or near-blank screenshots yet."), page);
    m_emptyDescription = description;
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
    // A missing callback counts as switched off. It is tested first because calling an empty
    // std::function throws.
    if (!m_isFeatureEnabled || !m_isFeatureEnabled(QLatin1String(featureFlag))) {
        qCInfo(lcJunkTriage) << "start: junk triage is switched off; closing";
        // After the caller's own handling of the opening has finished.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    // A QCoro task starts at once and runs on after its task object is destroyed, so dropping the
    // result here does not cancel the scan.
    [[maybe_unused]] auto loading = load();
}

QCoro::Task<> JunkTriageView::load()
{
    // The window can be closed and deleted while the scan is awaited. The guarded pointer lives in
    // the coroutine, and no member may be touched after the co_await until it has been checked.
    QPointer<JunkTriageView> self(this);
    m_isLoading = true;
    refresh();
    co_await m_model.loadJunkTriage();
    if (!self)
        co_return;
    m_isLoading = false;
    refresh();
    // The focus can only be decided after refresh() has chosen the page. An empty result leaves
    // the focus where it was.
    if (m_content->currentWidget() == m_list)
        m_list->setFocus(Qt::OtherFocusReason);
    // Sent last, so a receiver already finds isLoading() false and contentState() at "list" or
    // "empty".
    Q_EMIT scanFinished();
}

void JunkTriageView::confirmMove()
{
    // The button is hidden during a move and disabled without a selection, but this method is
    // public and can be called directly, so both conditions are checked again.
    if (m_isMovingToTrash || m_model.junkTriageSelection().isEmpty())
        return;
    // At most one question stays open: a second call closes the earlier dialog. The pointer is a
    // QPointer and turns null by itself once a closed dialog has been deleted.
    if (m_confirmation)
        m_confirmation->close();
    const int count = int(m_model.junkTriageSelection().size());
    // Passing the count as the third argument of tr() fills in %n and lets a translation choose
    // its plural form.
    m_confirmation
        = new ConfirmationDialog({ tr("Move %n screenshots to Trash?", nullptr, count), QString(),
                                     tr("Move to Trash") },
            this);
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog blocks input to this window while it is open. That matters because the count in
    // the question is taken now, whereas the move later asks the model for its selection at that
    // moment.
    m_confirmation->setWindowModality(Qt::WindowModal);
    connect(m_confirmation, &ConfirmationDialog::destructiveChosen, this,
        [this] { [[maybe_unused]] auto moving = moveSelectionToTrash(); });
    m_confirmation->open();
}

QCoro::Task<> JunkTriageView::moveSelectionToTrash()
{
    QPointer<JunkTriageView> self(this);
    m_isMovingToTrash = true;
    // The previous outcome is cleared before the refresh, so its line disappears while the new
    // move runs.
    m_trashResult.reset();
    m_trashResultHadFailures = false;
    refresh();
    const JunkTriageModel::MoveResult result = co_await m_model.trashSelectedJunk();
    // As in load(), the view may be gone after the wait; the result is then dropped and nothing is
    // shown or signalled.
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
    refresh();
    Q_EMIT moveFinished();
}

void JunkTriageView::toggle(const QUuid &id)
{
    m_model.toggle(id);
}

// Answers from the page on show rather than from the flags, so it reflects the last refresh().
QString JunkTriageView::contentState() const
{
    if (m_content->currentWidget() == m_loadingPage)
        return QStringLiteral("loading");
    return m_content->currentWidget() == m_list ? QStringLiteral("list") : QStringLiteral("empty");
}

// Runs while the old rows still exist. Ids are stored instead of row numbers or indexes, which a
// reset makes meaningless. With an empty list or no current row the index is invalid and the
// stored id is null.
void JunkTriageView::rememberPlace()
{
    const auto idAt
        = [](const QModelIndex &index) { return index.data(JunkTriageListModel::IdRole).toUuid(); };
    m_currentBeforeReset = idAt(m_list->currentIndex());
    // indexAt() takes viewport coordinates, so this finds the topmost visible row even when it is
    // partly scrolled away.
    m_topBeforeReset = idAt(m_list->indexAt(QPoint(0, 0)));
}

void JunkTriageView::restorePlace()
{
    // A null id, or one that is no longer listed, gives an invalid index, and the matching step
    // below is skipped. If the row at the top was row 5 and three rows above it went to the Trash,
    // its id is now found at row 2.
    const auto rowOf = [this](const QUuid &id) {
        const std::optional<int> row = id.isNull() ? std::nullopt : m_listModel->rowOf(id);
        return row ? m_listModel->index(*row) : QModelIndex();
    };
    if (const QModelIndex top = rowOf(m_topBeforeReset); top.isValid())
        m_list->scrollTo(top, QAbstractItemView::PositionAtTop);
    // NoUpdate moves the current row without selecting it; the check marks in the model remain the
    // only selection.
    if (const QModelIndex current = rowOf(m_currentBeforeReset); current.isValid())
        m_list->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

// Safe to repeat at any time, because it only reads state and sets widgets. Code that changes
// m_isLoading, m_isMovingToTrash or m_trashResult has to call it afterwards, as nothing else
// carries those values to the screen.
void JunkTriageView::refresh()
{
    const bool hasRows = !m_model.junkTriageRows().empty();
    const int selected = int(m_model.junkTriageSelection().size());
    m_movingSpinner->setVisible(m_isMovingToTrash);
    // The button gives way to the spinner during a move, and neither shows during a plain scan.
    // With rows but no selection it stays visible, disabled, and reads "Move 0 to Trash".
    m_moveButton->setVisible(!m_isMovingToTrash && !m_isLoading && hasRows);
    m_moveButton->setText(tr("Move %1 to Trash").arg(selected));
    m_moveButton->setAccessibleName(m_moveButton->text());
    m_moveButton->setEnabled(selected > 0);
    m_explanation->setText(m_model.isAestheticsScoringPending()
            ? tr("Still scanning your library \u2014 check back soon for more.")
            : tr("Older near-duplicates and near-blank screenshots only, ranked lowest-scored first. Nothing "
                 "is "
                 "deleted until you move your selection to Trash."));
    // Without a result the row is hidden and its old text is left alone; the block below fills it
    // in again with the next result.
    m_resultRow->setVisible(m_trashResult.has_value());
    if (m_trashResult) {
        m_result->setText(*m_trashResult);
        m_result->setAccessibleName(*m_trashResult);
        const QColor colour = m_trashResultHadFailures ? AppColor::error() : AppColor::green();
        QPalette palette = m_result->palette();
        palette.setColor(QPalette::WindowText, colour);
        m_result->setPalette(palette);
        m_resultMark->setPixmap(symbolIconTinted(
            m_trashResultHadFailures ? SymbolIcon::errorBadge : SymbolIcon::checkmarkCircleFill, colour,
            12, devicePixelRatioF()));
    }
    // Loading takes precedence over rows the model may already hold. Afterwards the row count
    // decides, so a move that takes the last proposal also ends on the empty page.
    if (m_isLoading)
        m_content->setCurrentWidget(m_loadingPage);
    else
        m_content->setCurrentWidget(hasRows ? static_cast<QWidget *>(m_list) : m_emptyPage);
}

} // namespace tessaly
