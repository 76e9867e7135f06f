#pragma once

#include "VisionTypes/ScreenshotOrigin.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QLineEdit;
class QMenu;
class QToolButton;

namespace tessaly {

// The panel's search row: a search capsule for the feed's search text with a clear button, and
// a menu that scopes the feed to where its screenshots came from, with each origin's count. Holds no state of
// its own: the owner binds text, scope and counts. Main thread.
class PanelSearchField : public QWidget {
    Q_OBJECT
public:
    explicit PanelSearchField(QWidget *parent = nullptr);

    QString query() const;
    void setQuery(const QString &query);
    std::optional<ScreenshotOrigin> scope() const { return m_scope; }
    void setScope(std::optional<ScreenshotOrigin> scope);
    void setSourceCounts(std::map<ScreenshotOrigin, int64_t> counts);

    QLineEdit *textField() const { return m_text; }
    QToolButton *clearButton() const { return m_clear; }
    QToolButton *scopeMenuButton() const { return m_scopeButton; }
    QMenu *scopeMenu() const { return m_menu; }

    // The option that shows the scope: the one with that origin, else "All".
    static size_t selectedOption(std::optional<ScreenshotOrigin> scope);
    // "All" counts every origin; any other option its own origin, 0 when absent.
    static int64_t optionCount(size_t option, const std::map<ScreenshotOrigin, int64_t> &counts);
    // The menu row's text: the label, two spaces, the count with digit grouping.
    static QString optionRowText(size_t option, const std::map<ScreenshotOrigin, int64_t> &counts);

    // Called each time the text field gains the focus (the system search's query preparation).
    std::function<void()> prepareSystemSearch;

Q_SIGNALS:
    void queryEdited(const QString &query);
    void scopeChosen(std::optional<ScreenshotOrigin> scope);
    // Escape in the text field: the owner clears the search and takes the keyboard back. The key
    // stops here, so the panel around the field does not take it as "hide".
    void escapePressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildMenu();
    void updateScopeButton();

    QLineEdit *m_text = nullptr;
    QToolButton *m_clear = nullptr;
    QToolButton *m_scopeButton = nullptr;
    QMenu *m_menu = nullptr;
    std::optional<ScreenshotOrigin> m_scope;
    std::map<ScreenshotOrigin, int64_t> m_counts;
};

} // namespace tessaly
