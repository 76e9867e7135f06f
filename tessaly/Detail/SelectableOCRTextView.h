#pragma once

#include <QTextBrowser>
#include <QUrl>

#include <functional>

namespace tessaly {

class Pasteboard;

// The recognised text as shown: selectable, not editable, no background, links in the accent
// colour without underline. The document arrives ready made (built off the GUI thread); the
// view never reads its text as markup. A click on a link opens it only when it is a web
// address; any other link is copied instead.
class SelectableOCRTextView : public QTextBrowser {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl &)>;

    // Extra space between lines, in device-independent pixels.
    static constexpr int lineSpacing = 4;
    // Tallest the expanded text grows before it scrolls in place.
    static constexpr int expandedMaximumHeight = 480;

    SelectableOCRTextView(UrlOpener opener, Pasteboard &pasteboard, QWidget *parent = nullptr);

    // Takes the document (which must live on this thread) and shows it; the previous one goes.
    void showDocument(QTextDocument *document);
    // Height limit while collapsed: four lines of body text and 12 pixels.
    int collapsedHeight() const;
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void linkOpened(const QUrl &url);
    void linkCopied(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void followLink(const QUrl &url);
    void updateHeight();

    UrlOpener m_opener;
    Pasteboard &m_pasteboard;
    bool m_expanded = true;
};

} // namespace tessaly
