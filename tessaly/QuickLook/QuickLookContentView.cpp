/*
 * Builds the preview's header of buttons, its picture area and its info column, and keeps them in
 * step with one QuickLookPreview. The preview's changed signal, a change of cloud availability,
 * new actions and the end of a copy or restore check lead to refresh, which derives the controls
 * from the current shot and picks one of four pages for the picture area. Copying, the restore
 * check and the restore are coroutines, so each holds a QPointer to the view and tests it after
 * waiting. Closing, editing, sharing and trashing are handed to callbacks supplied from outside.
 */
#include "tessaly/QuickLook/QuickLookContentView.h"

#include "Core/Clock.h"
#include "Intelligence/OCRSearchHighlight.h"
#include "Persistence/AppFileLocations.h"
#include "Telemetry/ActionFailureReporter.h"
#include "Telemetry/TelemetryService.h"
#include "tessaly/Detail/DetailClipboard.h"
#include "tessaly/Editor/RestoreOriginalOutcome.h"
#include "tessaly/Export/ScreenshotPasteboardCopy.h"
#include "tessaly/FileStore/DetachedTask.h"
#include "tessaly/QuickLook/LiveTextView.h"
#include "tessaly/QuickLook/QuickLookPictureFrame.h"
#include "tessaly/QuickLook/QuickLookPreview.h"
#include "tessaly/QuickLook/QuickLookSizeRule.h"
#include "tessaly/QuickLook/QuickLookZoomableImage.h"
#include "tessaly/UIKit/ConfirmationDialog.h"
#include "tessaly/UIKit/RestoreOriginalConfirmation.h"
#include "tessaly/UIKit/SharedBadge.h"
#include "tessaly/Store/ScreenshotStore.h"
#include "tessaly/UIKit/ToastHUD.h"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroFuture>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessaly {

namespace {

const QString ownerRefusal
    = QCoreApplication::translate("QuickLookContentView", "The owner hasn't granted edit access");

// The vertical scroll bar of `area` laid over the right edge of its content, within the padding,
// instead of beside it: a column that scrolls leaves the picture above it its whole width.
class OverlayScrollBar : public QObject {
public:
    // Mirrors the area's hidden scroll bar with a second one, m_bar, that floats over the content.
    // The area is parent to both this object and m_bar, so the creator need not keep a pointer.
    OverlayScrollBar(QScrollArea *area, int width)
        : QObject(area)
        , m_area(area)
        , m_bar(new QScrollBar(Qt::Vertical, area))
        , m_width(width)
    {
        // Switching the policy off hides the inner bar and gives its room to the content, but its
        // range and value go on working, and the mirror reads those.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QScrollBar *inner = area->verticalScrollBar();
        m_bar->setAccessibleName(QCoreApplication::translate("QuickLookContentView", "Scroll"));
        // The range is copied before the value because QScrollBar clamps a value to the range it
        // has at that moment: with the range still 0 to 0, a value of 300 would end as 0. The bar
        // hides when there is nothing to scroll.
        const auto follow = [this, inner] {
            m_bar->setRange(inner->minimum(), inner->maximum());
            m_bar->setPageStep(inner->pageStep());
            m_bar->setSingleStep(inner->singleStep());
            m_bar->setValue(inner->value());
            m_bar->setVisible(inner->maximum() > inner->minimum());
            place();
        };
        connect(inner, &QScrollBar::rangeChanged, this, follow);
        // The two bars drive each other without looping, because setValue emits valueChanged only
        // when the value really differs.
        connect(inner, &QScrollBar::valueChanged, m_bar, &QScrollBar::setValue);
        connect(m_bar, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
        area->installEventFilter(this);
        follow();
    }
    QScrollBar *bar() const { return m_bar; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_area && event->type() == QEvent::Resize)
            place();
        return QObject::eventFilter(watched, event);
    }

private:
    void place()
    {
        // In an area 400 wide, a bar 10 wide starts at x 390 and runs the full height. The layout
        // does not manage it, so each resize has to come here again.
        m_bar->setGeometry(m_area->width() - m_width, 0, m_width, m_area->height());
        m_bar->raise();
    }

    QScrollArea *m_area;
    QScrollBar *m_bar;
    int m_width;
};

// How strongly a toolbar button is drawn: 1 draws it plainly.
void setDrawnOpacity(QWidget *button, double opacity)
{
    // Setting a null effect makes Qt delete the old one, so the pointer fetched below is either a
    // living effect or null.
    if (opacity >= 1) {
        button->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

QToolButton *toolButton(const QString &icon, const QString &name, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(QIcon::fromTheme(icon));
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    button->setMinimumSize(36, 36);
    button->setAccessibleName(name);
    button->setToolTip(help);
    return button;
}

// The selected text of the focused text widget of `window`, if it has one.
std::optional<QString> focusedSelection(QWidget *window)
{
    // Only a focus widget inside the given window counts, so selections in other windows are left
    // alone. When no cast finds a selection the result is nullopt, which lets copyImage go on to
    // the picture.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != window)
        return std::nullopt;
    // QTextCursor::selectedText separates paragraphs with U+2029, which is turned back into a
    // plain newline for the clipboard.
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus); plain && plain->textCursor().hasSelection())
        return plain->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (auto *rich = qobject_cast<QTextEdit *>(focus); rich && rich->textCursor().hasSelection())
        return rich->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (auto *label = qobject_cast<QLabel *>(focus); label && label->hasSelectedText())
        return label->selectedText();
    if (auto *line = qobject_cast<QLineEdit *>(focus); line && line->hasSelectedText())
        return line->selectedText();
    return std::nullopt;
}

} // namespace

QuickLookContentView::QuickLookContentView(
    QuickLookPreview &preview, Services services, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_preview(preview)
    , m_services(std::move(services))
    , m_onClose(std::move(onClose))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The buttons' glyphs stand 12 from the top edge; their larger targets reach above them, so
    // the header is exactly as tall as the size rule reserves for it.
    auto *headerRow = new QWidget(this);
    headerRow->setFixedHeight(QuickLookSizeRule::headerHeight);
    auto *header = new QHBoxLayout(headerRow);
    // The top margin is what the 36 pixel buttons leave of the header: a header of 50 would give
    // 14, with the buttons flush with its lower edge.
    header->setContentsMargins(QuickLookSizeRule::padding, QuickLookSizeRule::headerHeight - 36,
        QuickLookSizeRule::padding, 0);
    header->setSpacing(8);
    buildToolbar(header);
    outer->addWidget(headerRow);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Being 2 narrower than the padding, the overlaid bar stays within the content's right margin
    // and off the picture.
    new OverlayScrollBar(scroll, QuickLookSizeRule::padding - 2);
    auto *content = new QWidget(scroll);
    m_body = new QBoxLayout(QBoxLayout::TopToBottom, content);
    m_body->setContentsMargins(QuickLookSizeRule::padding, QuickLookSizeRule::padding, QuickLookSizeRule::padding,
        QuickLookSizeRule::padding);
    m_body->setSpacing(QuickLookSizeRule::padding);
    m_imageArea = new QStackedWidget(content);
    m_picture = new QuickLookPictureFrame(m_imageArea);
    m_image = m_picture->image();
    m_previewUnavailable = makeUnavailableState(tr("Preview Unavailable"),
        tr("This screenshot's redaction could not be rendered, so it isn't shown here."));
    m_imageNotAvailable = makeUnavailableState(tr("Image Not Available"),
        tr("The original file could not be loaded. It may have been removed or not yet copied to this "
           "computer."));
    m_loading = new QWidget(m_imageArea);
    auto *loadingLayout = new QVBoxLayout(m_loading);
    auto *busy = new QProgressBar(m_loading);
    busy->setRange(0, 0);
    busy->setMaximumWidth(120);
    busy->setAccessibleName(tr("Loading"));
    loadingLayout->addWidget(busy, 0, Qt::AlignCenter);
    m_imageArea->addWidget(m_picture);
    m_imageArea->addWidget(m_previewUnavailable);
    m_imageArea->addWidget(m_imageNotAvailable);
    m_imageArea->addWidget(m_loading);
    m_imageArea->setMinimumHeight(120);
    // updateHighlights calls through this pointer without a check, so a missing clock is filled in
    // before the first refresh.
    if (!m_services.info.clock)
        m_services.info.clock = &Clock::system();
    // The info column is built from m_services.info just below, so the view's own pasteboard has
    // to be in place by then.
    if (!m_services.info.pasteboard)
        m_services.info.pasteboard = m_services.pasteboard;
    m_info = new QuickLookInfoColumn(m_preview, m_services.info, [this] { m_onClose(); }, content);
    m_body->addWidget(m_imageArea, 1);
    m_body->addWidget(m_info, 0);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    LiveTextView::Services liveText;
    liveText.pasteboard = m_services.pasteboard;
    liveText.openURL = m_services.info.openURL ? m_services.info.openURL
                                               : [](const QUrl &url) { QDesktopServices::openUrl(url); };
    m_image->liveTextView()->setServices(std::move(liveText));

    connect(&m_preview, &QuickLookPreview::changed, this, &QuickLookContentView::refresh);
    // The picture's upload badge follows the cloud account as well as the row.
    if (ScreenshotStore *store = m_preview.store())
        connect(store, &ScreenshotStore::iCloudAvailableChanged, this, &QuickLookContentView::refresh);
    connect(&m_preview, &QuickLookPreview::liveTextDemoDue, this, [] {
        // After the analysis has been laid over the picture.
        QTimer::singleShot(0, qApp, [] {
            // The view is looked up when the delayed call runs and nothing is captured, so one
            // destroyed in the meantime is not touched.
            if (LiveTextView *view = LiveTextView::current())
                view->setSelectableItemsHighlighted(true);
        });
    });
    refresh();
}

QuickLookContentView::~QuickLookContentView() = default;

void QuickLookContentView::buildToolbar(QBoxLayout *header)
{
    m_close = toolButton(QStringLiteral("window-close"), tr("Close"), tr("Close (Esc)"), this);
    connect(m_close, &QToolButton::clicked, this, [this] { m_onClose(); });
    header->addWidget(m_close);
    header->addStretch();
    m_copy = toolButton(QStringLiteral("edit-copy"), tr("Copy Image"), tr("Copy Image (Ctrl+C)"), this);
    connect(m_copy, &QToolButton::clicked, this, &QuickLookContentView::copyImage);
    // Window context lets Ctrl+C reach copyImage from other widgets of the window, which is why
    // copyImage looks for a text selection before it takes the picture.
    auto *copyAction = new QAction(this);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setShortcutContext(Qt::WindowShortcut);
    connect(copyAction, &QAction::triggered, this, &QuickLookContentView::copyImage);
    addAction(copyAction);
    m_edit = toolButton(QStringLiteral("document-edit"), tr("Edit"), tr("Edit (Ctrl+E)"), this);
    m_edit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(m_edit, &QToolButton::clicked, this, [this] {
        // The shot is read at the moment of the click, so the action gets what the preview holds
        // by then, not what it held when the button was built.
        if (m_preview.shot() && m_actions.edit && !m_preview.shot()->isReadOnlyShare())
            m_actions.edit(*m_preview.shot());
    });
    m_viewOnly = toolButton(QStringLiteral("object-locked"), tr("View Only"), ownerRefusal, this);
    m_restore = toolButton(QStringLiteral("edit-undo"), tr("Restore Original"), tr("Restore Original"), this);
    connect(m_restore, &QToolButton::clicked, this, &QuickLookContentView::askToRestoreOriginal);
    // Stays hidden until checkRestoreOffered has answered for the current shot; refresh shows it
    // after that.
    m_restore->hide();
    m_share = toolButton(
        QStringLiteral("contact-new"), tr("Invite to Collaborate…"), tr("Invite to Collaborate…"), this);
    connect(m_share, &QToolButton::clicked, this, [this] {
        if (m_preview.shot() && m_actions.share)
            m_actions.share(*m_preview.shot(), QRect(m_share->mapToGlobal(QPoint()), m_share->size()));
    });
    m_trash = toolButton(QStringLiteral("user-trash"), tr("Move to Trash"), tr("Move to Trash"), this);
    m_trash->setAccessibleDescription(tr("Recoverable for 30 days"));
    connect(m_trash, &QToolButton::clicked, this, &QuickLookContentView::confirmTrash);
    for (QToolButton *button : { m_copy, m_edit, m_viewOnly, m_restore, m_share, m_trash })
        header->addWidget(button);
}

QWidget *QuickLookContentView::makeUnavailableState(const QString &title, const QString &description)
{
    auto *state = new QWidget(m_imageArea);
    auto *layout = new QVBoxLayout(state);
    layout->addStretch();
    auto *heading = new QLabel(title, state);
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto *text = new QLabel(description, state);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    auto *close = new QPushButton(tr("Close"), state);
    close->setToolTip(tr("Close (Esc)"));
    connect(close, &QPushButton::clicked, this, [this] { m_onClose(); });
    layout->addWidget(heading, 0, Qt::AlignCenter);
    layout->addWidget(text);
    layout->addWidget(close, 0, Qt::AlignCenter);
    layout->addStretch();
    state->setAccessibleName(title);
    return state;
}

void QuickLookContentView::setActions(FeedQuickLookActions actions)
{
    m_actions = std::move(actions);
    refresh();
}

// A picture wins over both failure flags, so a shot with something to show does not fall back to a
// message. Loading is what remains when nothing has arrived and nothing has failed.
QuickLookContentView::ImageState QuickLookContentView::imageState() const
{
    if (!m_preview.shownImage().isNull())
        return ImageState::picture;
    // A redacted screenshot whose composite failed says so, whatever its plain picture did.
    if (m_preview.compositeFailed())
        return ImageState::previewUnavailable;
    if (m_preview.imageLoadFailed())
        return ImageState::imageNotAvailable;
    return ImageState::loading;
}

// May run any number of times: the restore check, the highlights and the shared badge each compare
// a key and skip their work when it is unchanged. Without a shot the controls keep their last
// state.
void QuickLookContentView::refresh()
{
    const auto &shot = m_preview.shot();
    if (!shot)
        return;
    const bool viewOnly = shot->isReadOnlyShare();
    m_copy->setEnabled(!m_isCopyingImage);
    m_copy->setAccessibleName(m_isCopyingImage ? tr("Copying image") : tr("Copy Image"));
    m_copy->setToolTip(viewOnly ? ownerRefusal : tr("Copy Image (Ctrl+C)"));
    m_edit->setVisible(!viewOnly && m_actions.edit != nullptr);
    m_viewOnly->setVisible(viewOnly);
    // What a view-only screenshot refuses is drawn faint; its help says why.
    setDrawnOpacity(m_copy, viewOnly ? viewOnlyRefusedOpacity : 1);
    setDrawnOpacity(m_trash, viewOnly ? viewOnlyRefusedOpacity : 1);
    setDrawnOpacity(m_viewOnly, viewOnlyBadgeOpacity);
    // Joins the id, the content revision and the edit time, so a change in one of them asks for a
    // new check while an unrelated refresh does not.
    const QString restoreKey = shot->id().toString() + QString::number(shot->contentRevision)
        + (shot->editedAt ? shot->editedAt->toString(Qt::ISODateWithMs) : QString());
    if (restoreKey != m_restoreKey) {
        // The key is stored before the check starts, because checkRestoreOffered copies
        // m_restoreKey as it begins and compares it at the end. The offer is withdrawn meanwhile,
        // so an answer for the former shot does not stay on the button.
        m_restoreKey = restoreKey;
        m_restoreOffered = false;
        [[maybe_unused]] auto checking = checkRestoreOffered(*shot);
    }
    m_restore->setVisible(m_restoreOffered && !viewOnly);
    m_share->setVisible(m_actions.share != nullptr);
    m_trash->setToolTip(viewOnly ? ownerRefusal : tr("Move to Trash"));
    m_trash->setAccessibleDescription(viewOnly ? ownerRefusal : tr("Recoverable for 30 days"));

    const bool landscape = QuickLookSizeRule::isLandscape(*shot);
    if (landscape != m_landscape) {
        m_landscape = landscape;
        m_body->setDirection(landscape ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        m_body->setSpacing(landscape ? QuickLookSizeRule::padding : QuickLookSizeRule::sideColumnSpacing);
    }
    // setFixedWidth sets the minimum as well as the maximum, so freeing the column with
    // QWIDGETSIZE_MAX would also demand that width; the minimum is put back to 0 right after.
    m_info->setFixedWidth(landscape ? QWIDGETSIZE_MAX : QuickLookSizeRule::sideColumnWidth);
    if (landscape)
        m_info->setMinimumWidth(0);
    m_info->setSideColumn(!landscape);
    updateImageLimit();

    // Kept with the picture's view whichever state shows, so they stand as soon as it does.
    updateHighlights(*shot);
    m_image->setDraggable(!viewOnly);
    m_image->setLiveTextAnalysis(m_preview.liveTextAnalysis());
    switch (imageState()) {
    case ImageState::picture: {
        m_image->setContent(m_preview.shownImage(), *shot, m_preview.drawsAnnotations());
        // The store may be null; the glyph is then worked out as not configured for the cloud,
        // with availability unknown.
        const ScreenshotStore *store = m_preview.store();
        m_picture->setShot(*shot,
            CellSyncBadge::glyph(*shot, store && store->isCloudConfigured(),
                store ? store->iCloudAvailable() : std::nullopt, false));
        updateSharedBadge(*shot);
        m_imageArea->setCurrentWidget(m_picture);
        break;
    }
    case ImageState::previewUnavailable:
        m_imageArea->setCurrentWidget(m_previewUnavailable);
        break;
    case ImageState::imageNotAvailable:
        m_imageArea->setCurrentWidget(m_imageNotAvailable);
        break;
    case ImageState::loading:
        m_imageArea->setCurrentWidget(m_loading);
        break;
    }
    m_info->refresh();
}

// Gives the height left for the picture, or nullopt while there is no shot or the view has no
// height. With a height of 700 and reserves of 250 the limit is 450; with a height of 200 it is 0,
// not -50.
std::optional<int> QuickLookContentView::maxImageHeight() const
{
    const auto &shot = m_preview.shot();
    if (!shot || height() <= 0)
        return std::nullopt;
    // The same reserves the window was sized with: the picture gets what they leave.
    const double reserved = QuickLookSizeRule::isLandscape(*shot)
        ? m_infoReserve.value_or(QuickLookSizeRule::infoHeight(*shot, QuickLookSizeRule::desktopLineHeights()))
            + QuickLookSizeRule::landscapeReserve
        : QuickLookSizeRule::portraitReserve;
    return std::max(0, int(std::lround(height() - reserved)));
}

// Both side paddings come off the width first, and the result is kept at 1 or more: with a padding
// of 20, a view 420 wide asks for 380 and one 30 wide asks for 1. A column without
// height-for-width answers with its size hint, whatever the width.
int QuickLookContentView::infoColumnHeightAt(int width) const
{
    const int columnWidth = std::max(1, width - 2 * QuickLookSizeRule::padding);
    return m_info->hasHeightForWidth() ? m_info->heightForWidth(columnWidth) : m_info->sizeHint().height();
}

// A given reserve replaces the infoHeight estimate in maxImageHeight for landscape shots, and
// nullopt brings the estimate back. Portrait shots do not use it.
void QuickLookContentView::setInfoReserve(std::optional<double> reserve)
{
    m_infoReserve = reserve;
    updateImageLimit();
}

void QuickLookContentView::updateImageLimit()
{
    // The picture takes its room whatever the column below or beside it needs: a column taller
    // than its estimate scrolls instead of squeezing the picture.
    if (const std::optional<int> limit = maxImageHeight())
        m_imageArea->setFixedHeight(*limit);
}

void QuickLookContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateImageLimit();
}

void QuickLookContentView::updateHighlights(const Screenshot &shot)
{
    // Only the redaction-safe lines: a box over a hidden line would tell where a guess matches.
    const std::optional<QString> query = m_info->searchQuery();
    const std::vector<OCRLine> &lines = m_preview.safeLines();
    // An unchanged key skips the matching, since refresh also runs for changes that have nothing
    // to do with the highlights.
    const QString key = OCRSearchHighlight::overlayKey(shot.id(), query, lines);
    if (key == m_highlightKey)
        return;
    m_highlightKey = key;
    const QStringList tokens = OCRSearchHighlight::searchHighlightTokens(query, m_services.info.clock->now());
    m_image->setHighlights(OCRSearchHighlight::matchBoxes(lines, tokens));
}

SharedBadge *QuickLookContentView::sharedBadge() const
{
    return m_badge.data();
}

// The key is edit, view or empty for no badge. A shot shared with the user without the right to
// edit gives view, one only shared out by the user gives edit, and one with neither flag gives
// empty.
void QuickLookContentView::updateSharedBadge(const Screenshot &shot)
{
    // Shared with the user: as the owner allowed; shared by the user: editable.
    const bool shown = shot.isShared || shot.sharedOut;
    const bool canEdit = shot.isShared ? shot.sharedCanEdit : true;
    const QString key = shown ? (canEdit ? QStringLiteral("edit") : QStringLiteral("view")) : QString();
    // An equal key is not enough by itself: unless no badge is wanted, the pointer has to be set
    // too, or the badge is made again.
    if (key == m_badgeKey && (m_badge || key.isEmpty()))
        return;
    m_badgeKey = key;
    delete m_badge;
    if (shown)
        m_badge = SharedBadge::overlay(m_image, true, canEdit, Qt::AlignBottom | Qt::AlignLeft);
}

// Returns true only after text went to the clipboard, which tells copyImage to stop there and show
// its toast. Without a view, a selection or any text it returns false and the next candidate gets
// its turn.
bool QuickLookContentView::copyLiveTextSelection()
{
    LiveTextView *view = LiveTextView::current();
    if (!view || !view->hasActiveTextSelection())
        return false;
    const QString text = view->selectedText();
    if (text.isEmpty())
        return false;
    if (m_services.pasteboard)
        DetailClipboard::copyText(*m_services.pasteboard, text);
    else
        QApplication::clipboard()->setText(text);
    TelemetryService::track(QStringLiteral("feature_used"),
        { { QStringLiteral("feature"), QStringLiteral("live_text_copied") } });
    return true;
}

// The order decides what a copy means: a Live Text selection first, then a selection in the
// focused text widget, then the picture. The refusals for a running copy and a view-only shot come
// after the text, so they apply to the picture alone.
void QuickLookContentView::copyImage()
{
    ToastHUD &toasts = m_services.toasts ? *m_services.toasts : ToastHUD::shared();
    if (copyLiveTextSelection()) {
        toasts.show(ToastKind::copied());
        return;
    }
    if (const std::optional<QString> selection = focusedSelection(window())) {
        QApplication::clipboard()->setText(*selection);
        return;
    }
    if (m_isCopyingImage || !m_preview.shot())
        return;
    if (m_preview.shot()->isReadOnlyShare())
        return;
    [[maybe_unused]] auto copying = runImageCopy();
}

QCoro::Task<> QuickLookContentView::runImageCopy()
{
    QPointer<QuickLookContentView> self(this);
    // Copied because the preview may move to another shot while the copy is awaited. The busy flag
    // is set before the first suspension, so a second Ctrl+C already finds it.
    const Screenshot shot = *m_preview.shot();
    m_isCopyingImage = true;
    refresh();
    // Stays false without a pasteboard, so that case ends in the failure report and its toast as
    // well.
    bool copied = false;
    if (m_services.pasteboard) {
        ScreenshotPasteboardCopy copier(*m_services.pasteboard);
        // What the preview shows, else its original (fetched for it, perhaps).
        auto copying = copier.copyScreenshot(shot, m_preview.displayImageSourcePath(), m_preview.originalPath());
        copied = co_await copying;
    }
    // The view may be gone after the wait, so no member, not even the busy flag, may be touched
    // before this test.
    if (!self)
        co_return;
    m_isCopyingImage = false;
    refresh();
    ToastHUD &toasts = m_services.toasts ? *m_services.toasts : ToastHUD::shared();
    if (!copied) {
        ActionFailureReporter::report(
            QStringLiteral("mac_quicklook_copy"), QStringLiteral("Copy image to clipboard failed"));
        toasts.show(ToastKind::failed(tr("Couldn't copy image")));
        co_return;
    }
    toasts.show(ToastKind::copied());
}

void QuickLookContentView::confirmTrash()
{
    if (!m_preview.shot() || m_preview.shot()->isReadOnlyShare())
        return;
    auto *dialog = new ConfirmationDialog({ tr("Move to Trash?"), QString(), tr("Move to Trash") }, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Taken when the question is asked, so the answer applies to the shot the user was asked about
    // even if the preview has moved on.
    const Screenshot shot = *m_preview.shot();
    connect(dialog, &ConfirmationDialog::destructiveChosen, this, [this, shot] {
        if (m_actions.trash)
            m_actions.trash(shot);
        m_onClose();
    });
    dialog->open();
}

// Takes the shot by value: the parameter lives in the coroutine's frame, while a reference to the
// preview's shot could dangle across the wait.
QCoro::Task<> QuickLookContentView::checkRestoreOffered(Screenshot shot)
{
    QPointer<QuickLookContentView> self(this);
    const QString key = m_restoreKey;
    // The file system is asked off the GUI thread.
    auto checking = runDetached(TaskPriority::utility, [shot] {
        return shot.canRestoreOriginal(
            AppFileLocations::hasBackgroundEditFile(shot), AppFileLocations::hasBackupFolder(shot));
    });
    const bool offered = co_await checking;
    // An answer counts only if the key is still the one the check began with. If the preview went
    // from one shot to another meanwhile, the first shot's late answer is dropped and the second's
    // own check decides.
    if (!self || key != m_restoreKey)
        co_return;
    m_restoreOffered = offered;
    // This refresh finds the key unchanged, so it shows the button without starting another check.
    refresh();
}

void QuickLookContentView::askToRestoreOriginal()
{
    if (!m_preview.shot() || m_preview.shot()->isReadOnlyShare())
        return;
    const Screenshot shot = *m_preview.shot();
    if (!m_restoreConfirmation)
        m_restoreConfirmation = std::make_unique<RestoreOriginalConfirmation>(window());
    PendingRestoreOriginal request;
    request.isSharedEitherWay = shot.isShared || shot.sharedOut;
    QPointer<QuickLookContentView> self(this);
    // The confirmation can come after the view is gone, so the callback tests its QPointer first.
    // It carries just the id, which is all runRestoreOriginal needs.
    request.onConfirm = [self, id = shot.id()] {
        if (self) [[maybe_unused]]
            auto restoring = self->runRestoreOriginal(id);
    };
    m_restoreConfirmation->setPending(std::move(request));
}

QCoro::Task<> QuickLookContentView::runRestoreOriginal(QUuid id)
{
    QPointer<QuickLookContentView> self(this);
    // The same restore as the editor's; the preview stays open and follows the restored row.
    auto restoring = RestoreOriginalOutcome::restore(QPointer<ScreenshotStore>(m_preview.store()), id);
    const ScreenshotStore::RestoreOriginalSummary summary = co_await restoring;
    if (!self)
        co_return;
    // Some summaries may have no toast, and the restore then ends without a message from here.
    if (const std::optional<ToastKind> toast = RestoreOriginalOutcome::toast(summary))
        (m_services.toasts ? *m_services.toasts : ToastHUD::shared()).show(*toast);
}

} // namespace tessaly
