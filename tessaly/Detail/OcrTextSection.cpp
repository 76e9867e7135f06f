/*
 * Shows the recognised text, first as a short plain preview and then as a formatted document built
 * by the runner's work. The constructor and setInputs() call startRendering(), which hands copies
 * of what is needed to the runner; the work builds a QTextDocument and queues it back, and
 * applyRendering() puts it into the view. A generation counter, raised with each rendering
 * started, lets only the newest result through. The copy buttons of the text and of each table
 * share showCopyState() and switch their captions when their own CopyFeedback changes.
 */
#include "tessaly/Detail/OcrTextSection.h"

#include "Intelligence/OCRSearchHighlight.h"
#include "VisionTypes/UnicodeText.h"
#include "tessaly/Detail/CopyFeedback.h"
#include "tessaly/Detail/DetailClipboard.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace tessaly {

namespace {

// Work the user is looking at: it goes before background work in the pool's queue.
constexpr int userInitiatedPriority = 1;

QColor highlightYellow()
{
    QColor yellow(255, 204, 0);
    yellow.setAlphaF(0.4);
    return yellow;
}

QToolButton *captionButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Caption, icon and accessible texts switch together. The hint is emptied while the button says it
// has copied, as it describes the idle action.
void showCopyState(QToolButton *button, bool copied, const QString &idle, const QString &idleName,
    const QString &idleHint, const QString &copiedName)
{
    button->setText(copied ? OcrTextSection::tr("Copied") : idle);
    button->setIcon(QIcon::fromTheme(copied ? QStringLiteral("checkmark") : QStringLiteral("edit-copy")));
    button->setAccessibleName(copied ? copiedName : idleName);
    button->setAccessibleDescription(copied ? QString() : idleHint);
}

// A rendered document on its way to the GUI thread; deleted there when nobody takes it.
struct DocumentHandover {
    explicit DocumentHandover(QTextDocument *document)
        : document(document)
    {
    }
    // applyRendering() is given the pointer through std::exchange, which leaves null here, so a
    // document that was taken is not deleted twice.
    ~DocumentHandover() { delete document; }
    QTextDocument *document;
};

} // namespace

OcrTextSection::WorkRunner OcrTextSection::threadPoolRunner()
{
    return [](std::function<void()> work) {
        // Priority 1 puts the work ahead of queued entries at the default 0; it does not interrupt
        // work already running.
        QThreadPool::globalInstance()->start(std::move(work), userInitiatedPriority);
    };
}

OcrTextSection::OcrTextSection(QString ocrText, std::optional<QString> searchQuery,
    std::vector<DocumentTable> tables, Services services, QWidget *parent)
    : QWidget(parent)
    , m_ocrText(std::move(ocrText))
    , m_searchQuery(std::move(searchQuery))
    , m_tables(std::move(tables))
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.clock && m_services.pasteboard);
    // A table without one readable cell would show as an empty "Table" box.
    std::erase_if(m_tables, [](const DocumentTable &table) { return !table.hasReadableCell(); });
    m_copied = new CopyFeedback(*m_services.clock, false, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *header = new QHBoxLayout;
    QLabel *title = captionLabel(tr("Recognized text"), this);
    title->setAccessibleName(QString());
    header->addWidget(title);
    header->addStretch(1);
    m_copy = captionButton(this);
    connect(m_copy, &QToolButton::clicked, this, &OcrTextSection::copyAllText);
    connect(m_copied, &CopyFeedback::changed, this, &OcrTextSection::updateCopyButton);
    header->addWidget(m_copy);
    layout->addLayout(header);

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("recognizedTextCard"));
    card->setFrameShape(QFrame::StyledPanel);
    card->setAccessibleName(tr("Recognized text"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 4);
    cardLayout->setSpacing(0);
    m_text = new SelectableOCRTextView(m_services.openURL, *m_services.pasteboard, card);
    m_text->setAccessibleName(tr("Recognized text"));
    cardLayout->addWidget(m_text);
    m_expand = captionButton(card);
    m_expand->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_expand->setLayoutDirection(Qt::RightToLeft); // the chevron after the words
    connect(m_expand, &QToolButton::clicked, this, &OcrTextSection::toggleExpanded);
    cardLayout->addWidget(m_expand, 0, Qt::AlignLeft);
    layout->addWidget(card);

    for (int i = 0; i < int(m_tables.size()); ++i)
        layout->addWidget(tableRow(m_tables[size_t(i)], i, int(m_tables.size())));

    // The first 300 characters at once, as recognised.
    const QStringView preview = unicode::graphemePrefix(m_ocrText, RecognizedTextRendering::previewLength);
    // The preview is a prefix of the text, so equal sizes mean it is the whole text. A text of 120
    // characters stores 120 and starts expanded; one of 5000 stores 301, which is enough to say it
    // is longer than the preview without counting it all.
    const bool fits = preview.size() == m_ocrText.size();
    m_renderedTextLength
        = fits ? unicode::graphemeCount(preview) : RecognizedTextRendering::previewLength + 1;
    m_isExpanded = fits;
    m_text->setPlainText(preview.toString());
    m_text->setExpanded(m_isExpanded);
    updateCopyButton();
    updateExpandControl();
    startRendering();
}

bool OcrTextSection::isCopied() const
{
    return m_copied->current().has_value();
}

// The document on screen stays until the new rendering arrives, while copyAllText() already uses
// the new text.
void OcrTextSection::setInputs(QString ocrText, std::optional<QString> searchQuery)
{
    m_ocrText = std::move(ocrText);
    m_searchQuery = std::move(searchQuery);
    startRendering();
}

void OcrTextSection::startRendering()
{
    // The whole text and the query identify a rendering: two texts that share their first 300
    // characters and their length are still different texts.
    const size_t key = RecognizedTextRendering::renderKey(m_ocrText, m_searchQuery);
    // Before the first rendering m_taskKey stands for no text, so it is not compared. Later calls
    // with unchanged text and query do no work.
    if (m_renderingsStarted > 0 && key == m_taskKey)
        return;
    m_taskKey = key;
    // Two quick changes of input might start generations 2 and 3; whatever order they finish in, 2
    // no longer equals m_generation and is dropped.
    const int generation = ++m_generation;
    ++m_renderingsStarted;
    const QStringList tokens
        = OCRSearchHighlight::searchHighlightTokens(m_searchQuery, m_services.clock->now());
    // Font, palette, clock and thread are read here, on the section's own thread, and go to the
    // work as values; the guarded pointer is first looked at back there, in the queued call.
    QPointer<OcrTextSection> self(this);
    QThread *home = thread();
    const QFont font = m_text->font();
    const QColor link = palette().color(QPalette::Link);
    m_services.runner([self, home, generation, font, link, text = m_ocrText, query = m_searchQuery, tokens] {
        const RecognizedTextRendering rendering = RecognizedTextRendering::render(text, query, tokens);
        auto document
            = std::make_shared<DocumentHandover>(buildDocument(rendering, font, link, highlightYellow()));
        // Qt lets an object be pushed to another thread only from the one it lives in, so the
        // worker must do this before letting go of the document.
        document->document->moveToThread(home);
        const qsizetype length = rendering.length;
        const size_t key = rendering.key;
        // The document is handed over only if the section still wants it; otherwise the handover
        // deletes it on the GUI thread when the queued call is dropped.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, document, length, key] {
                // The call is bound to the application object, so it also arrives after the
                // section is gone; the guarded pointer is then null.
                if (!self || generation != self->m_generation)
                    return;
                self->applyRendering(std::exchange(document->document, nullptr), length, key);
            },
            Qt::QueuedConnection);
    });
}

// Cuts the text wherever a link or highlight starts or ends and inserts the pieces in turn. In a
// text of 10 with a link from 2 to 6 and a highlight from 4 to 8, the cuts are 0, 2, 4, 6, 8, 10:
// plain, link, link with highlight, highlight, plain. Spans count QString code units and must lie
// inside the display text, as the lookup tables are indexed without a check.
QTextDocument *OcrTextSection::buildDocument(const RecognizedTextRendering &rendering, const QFont &font,
    const QColor &linkColor, const QColor &highlight)
{
    auto *document = new QTextDocument;
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(font);
    document->setDocumentMargin(0);
    // The text goes in run by run, in order, each with its own format: one pass, however many
    // links and matches a long text has. insertText keeps markup as written.
    const QString &text = rendering.display;
    // Start and end are cuts of their own, so text outside all spans is inserted too. For an empty
    // text they collapse into one cut and the loop inserts nothing.
    std::vector<qsizetype> cuts { 0, text.size() };
    std::vector<const RecognizedTextRendering::Link *> linkAt(size_t(text.size()) + 1, nullptr);
    std::vector<bool> marked(size_t(text.size()) + 1, false);
    for (const RecognizedTextRendering::Link &link : rendering.links) {
        cuts.push_back(link.span.start);
        cuts.push_back(link.span.start + link.span.length);
        for (qsizetype i = link.span.start; i < link.span.start + link.span.length; ++i)
            linkAt[size_t(i)] = &link;
    }
    for (const RecognizedTextRendering::Span &span : rendering.highlights) {
        cuts.push_back(span.start);
        cuts.push_back(span.start + span.length);
        for (qsizetype i = span.start; i < span.start + span.length; ++i)
            marked[size_t(i)] = true;
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    QTextCursor cursor(document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(SelectableOCRTextView::lineSpacing, QTextBlockFormat::LineDistanceHeight);
    // Set before the first insertion, since blocks that insertText starts at line breaks take over
    // the format of the current one.
    cursor.setBlockFormat(spacing);
    // One edit block: the cursor then never lays out the (possibly megabyte-long) paragraph it
    // writes into to find its x position, which would make the build quadratic.
    cursor.beginEditBlock();
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        const qsizetype start = cuts[c];
        QTextCharFormat format;
        // No span begins or ends inside a piece, so its first character speaks for all of it.
        if (const RecognizedTextRendering::Link *link = linkAt[size_t(start)]) {
            format.setAnchor(true);
            format.setAnchorHref(link->url);
            format.setForeground(linkColor);
            format.setFontUnderline(false);
        }
        if (marked[size_t(start)])
            format.setBackground(highlight);
        cursor.insertText(text.sliced(start, cuts[c + 1] - start), format);
    }
    cursor.endEditBlock();
    return document;
}

// Each new document sets the expansion afresh from its length: 300 characters are shown in full,
// 301 start collapsed. The signal goes out last, when view, key and control agree.
void OcrTextSection::applyRendering(QTextDocument *document, qsizetype length, size_t key)
{
    m_renderedTextLength = length;
    m_isExpanded = length <= RecognizedTextRendering::previewLength;
    m_text->showDocument(document);
    m_text->setExpanded(m_isExpanded);
    m_renderedTextKey = key;
    updateExpandControl();
    Q_EMIT renderingApplied();
}

void OcrTextSection::copyAllText()
{
    // The recognised text goes out, not what the view shows, so a collapsed section is still
    // copied in full.
    DetailClipboard::copyText(*m_services.pasteboard, m_ocrText);
    m_copied->mark(QStringLiteral("all"));
    Q_EMIT textCopied();
}

void OcrTextSection::toggleExpanded()
{
    m_isExpanded = !m_isExpanded;
    m_text->setExpanded(m_isExpanded);
    updateExpandControl();
}

void OcrTextSection::updateCopyButton()
{
    showCopyState(m_copy, isCopied(), tr("Copy"), tr("Copy recognized text"),
        tr("Copies all recognized text to the clipboard"), tr("Copied to clipboard"));
}

void OcrTextSection::updateExpandControl()
{
    m_expand->setVisible(offersExpansion());
    m_expand->setText(m_isExpanded ? tr("Show less") : tr("Show more"));
    m_expand->setIcon(QIcon::fromTheme(m_isExpanded ? QStringLiteral("go-up") : QStringLiteral("go-down")));
    m_expand->setAccessibleName(m_isExpanded ? tr("Collapse recognized text") : tr("Expand recognized text"));
}

QWidget *OcrTextSection::tableRow(const DocumentTable &table, int index, int count)
{
    auto *row = new QFrame(this);
    row->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    // The index counts from 0 and the caption from 1: the first of two tables is "Table 1", a
    // single one just "Table".
    layout->addWidget(captionLabel(count < 2 ? tr("Table") : tr("Table %1").arg(index + 1), row));
    layout->addStretch(1);
    auto *button = captionButton(row);
    button->setObjectName(QStringLiteral("copyTable%1").arg(index));
    // Each table has its own feedback, so copying one leaves the other buttons alone. As a child
    // of the button it goes away with it.
    auto *copied = new CopyFeedback(*m_services.clock, false, button);
    const auto refresh = [button, copied] {
        showCopyState(button, copied->current().has_value(), tr("Copy Table"), tr("Copy table"),
            tr("Copies this table to the clipboard as tab-separated values"), tr("Copied table"));
    };
    connect(copied, &CopyFeedback::changed, button, refresh);
    connect(button, &QToolButton::clicked, this, [this, table, copied, index] {
        DetailClipboard::copyText(*m_services.pasteboard, table.tabSeparatedText());
        copied->mark(QStringLiteral("table"));
        Q_EMIT tableCopied(index);
    });
    refresh();
    layout->addWidget(button);
    return row;
}

} // namespace tessaly
