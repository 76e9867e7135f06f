/*
 * Shows a ready-made document in a read-only browser that is as tall as its text, up to a limit,
 * and routes link clicks. A new document, a changed expanded state and a new width each end in
 * updateHeight, which fixes the widget's height. The browser's own navigation is off, so a click
 * arrives through anchorClicked and is either opened or copied.
 */
#include "tessaly/Detail/SelectableOCRTextView.h"

#include "tessaly/Detail/DetailClipboard.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace tessaly {

namespace {
// Past this many UTF-16 units the expanded height is not measured (that would lay out the whole
// text on the GUI thread): the view takes its maximum height and scrolls.
constexpr int measuredLengthLimit = 20000;
} // namespace

SelectableOCRTextView::SelectableOCRTextView(UrlOpener opener, Pasteboard &pasteboard, QWidget *parent)
    : QTextBrowser(parent)
    , m_opener(std::move(opener))
    , m_pasteboard(pasteboard)
{
    setReadOnly(true);
    // With this on, QTextBrowser would load the clicked link itself and replace the shown text.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
        | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, &SelectableOCRTextView::followLink);
    updateHeight();
}

void SelectableOCRTextView::showDocument(QTextDocument *document)
{
    // The view owns the document it is the parent of, and deletes the previous one it owned.
    document->setParent(this);
    document->setDocumentMargin(0);
    setDocument(document);
    updateHeight();
}

int SelectableOCRTextView::collapsedHeight() const
{
    return 4 * fontMetrics().lineSpacing() + 12;
}

void SelectableOCRTextView::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    updateHeight();
}

QSize SelectableOCRTextView::sizeHint() const
{
    // Reports the height that updateHeight fixed, so layouts do not fall back on the browser's
    // default.
    return { QTextBrowser::sizeHint().width(), height() };
}

void SelectableOCRTextView::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    // updateHeight changes the height and so causes another resize; reacting to width alone stops
    // that from looping.
    if (event->size().width() != event->oldSize().width())
        updateHeight();
}

void SelectableOCRTextView::followLink(const QUrl &url)
{
    if (DetailClipboard::opensOnClick(url)) {
        if (m_opener)
            m_opener(url);
        // Emitted even when no opener was given.
        Q_EMIT linkOpened(url);
        return;
    }
    const QString text = url.toString();
    DetailClipboard::copyText(m_pasteboard, text);
    Q_EMIT linkCopied(text);
}

void SelectableOCRTextView::updateHeight()
{
    int contentHeight = expandedMaximumHeight;
    if (document()->characterCount() <= measuredLengthLimit) {
        // The height depends on where lines wrap, so the width has to be set before the size is
        // read.
        document()->setTextWidth(viewport()->width());
        contentHeight = int(std::ceil(document()->documentLayout()->documentSize().height()));
    }
    const int limit = m_expanded ? expandedMaximumHeight : collapsedHeight();
    // With a line spacing of 16 the collapsed limit is 4 * 16 + 12 = 76: text 200 high gets 76,
    // text 40 high gets 40, and empty text still gets one line.
    const int target = std::max(fontMetrics().lineSpacing(), std::min(contentHeight, limit));
    setVerticalScrollBarPolicy(
        m_expanded && contentHeight > limit ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Collapsing goes back to the top, so the first lines are the ones that stay visible.
    if (!m_expanded)
        verticalScrollBar()->setValue(0);
    setFixedHeight(target);
}

} // namespace tessaly
