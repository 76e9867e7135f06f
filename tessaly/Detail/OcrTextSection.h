#pragma once

#include "Core/Clock.h"
#include "Intelligence/RecognizedTextRendering.h"
#include "VisionTypes/DocumentTable.h"
#include "tessaly/Detail/SelectableOCRTextView.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QTextDocument;
class QToolButton;

namespace tessaly {

class CopyFeedback;
class Pasteboard;

// The recognised text of one screenshot in the detail column: a header with "Copy", the text in
// a card (the first 300 characters at once, then the rendered text: paragraphs, links, the
// query's matches; four lines high while collapsed) and one row per recognised table.
//
// The host passes only redaction-safe text and tables. Rendering runs on a worker; a result is
// shown only while it still belongs to the current text and query.
class OcrTextSection : public QWidget {
    Q_OBJECT
public:
    using WorkRunner = std::function<void(std::function<void()> work)>;
    static WorkRunner threadPoolRunner();

    struct Services {
        Clock *clock = nullptr;
        Pasteboard *pasteboard = nullptr;
        WorkRunner runner = threadPoolRunner();
        SelectableOCRTextView::UrlOpener openURL;
    };

    OcrTextSection(QString ocrText, std::optional<QString> searchQuery, std::vector<DocumentTable> tables,
        Services services, QWidget *parent = nullptr);

    // A new text or query for the section already shown: the view state stays, and the shown
    // text stays until the new rendering arrives. Unchanged inputs start nothing.
    void setInputs(QString ocrText, std::optional<QString> searchQuery);

    void copyAllText();
    void toggleExpanded();

    bool isExpanded() const { return m_isExpanded; }
    qsizetype renderedTextLength() const { return m_renderedTextLength; }
    size_t renderedTextKey() const { return m_renderedTextKey; }
    bool isCopied() const;
    // The expand control is offered (the text has more than 300 characters).
    bool offersExpansion() const { return m_renderedTextLength > RecognizedTextRendering::previewLength; }
    // How many renderings were started (tests: an unchanged input starts none).
    int renderingsStarted() const { return m_renderingsStarted; }

    SelectableOCRTextView *textView() const { return m_text; }
    QToolButton *copyButton() const { return m_copy; }
    QToolButton *expandButton() const { return m_expand; }

    // The document a rendering shows; any thread. Text is set as plain text: markup in it is shown
    // as written.
    static QTextDocument *buildDocument(const RecognizedTextRendering &rendering, const QFont &font,
        const QColor &linkColor, const QColor &highlight);

Q_SIGNALS:
    void renderingApplied();
    void textCopied();
    void tableCopied(int index);

private:
    void startRendering();
    void applyRendering(QTextDocument *document, qsizetype length, size_t key);
    void updateCopyButton();
    void updateExpandControl();
    QWidget *tableRow(const DocumentTable &table, int index, int count);

    QString m_ocrText;
    std::optional<QString> m_searchQuery;
    std::vector<DocumentTable> m_tables;
    Services m_services;
    size_t m_taskKey = 0;
    int m_generation = 0;
    int m_renderingsStarted = 0;

    bool m_isExpanded = false;
    qsizetype m_renderedTextLength = 0;
    size_t m_renderedTextKey = 0;

    CopyFeedback *m_copied = nullptr;
    QToolButton *m_copy = nullptr;
    QToolButton *m_expand = nullptr;
    SelectableOCRTextView *m_text = nullptr;
};

} // namespace tessaly
