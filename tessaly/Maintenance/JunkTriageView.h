#pragma once

#include "tessaly/UIKit/ConfirmationDialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace tessaly {

class Clock;
class FeedThumbnailLoader;
class JunkTriageListModel;
class JunkTriageModel;

// The window in which the user reviews the junk proposals and sends the chosen ones to the
// Trash. Every opening is a new window with a fresh scan; closing it drops it. When the remote
// flag "junk_triage_enabled" is off it closes itself at once, before reading the library.
class JunkTriageView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize windowSize { 440, 500 };
    static constexpr auto featureFlag = "junk_triage_enabled";

    // The model, the thumbnail loader and the clock must outlive the view.
    JunkTriageView(JunkTriageModel &model, FeedThumbnailLoader &thumbnails, Clock &clock,
        std::function<bool(const QString &)> isFeatureEnabled, QWidget *parent = nullptr);
    ~JunkTriageView() override;

    // Asks the flag and runs the scan; called once the window is up.
    void start();

    bool isLoading() const { return m_isLoading; }
    bool isMovingToTrash() const { return m_isMovingToTrash; }
    const std::optional<QString> &trashResult() const { return m_trashResult; }
    bool trashResultHadFailures() const { return m_trashResultHadFailures; }
    QPushButton *moveButton() const { return m_moveButton; }
    QLabel *explanationLabel() const { return m_explanation; }
    QLabel *resultLabel() const { return m_result; }
    // The result line's symbol: the check mark, or the warning after a failure.
    QLabel *resultMark() const { return m_resultMark; }
    QLabel *emptyStateSymbol() const { return m_emptySymbol; }
    QLabel *emptyStateDescription() const { return m_emptyDescription; }
    ConfirmationDialog *confirmation() const { return m_confirmation; }
    // The list of proposals: one row per proposal over listModel(), in the triage's order.
    QListView *list() const { return m_list; }
    JunkTriageListModel *listModel() const { return m_listModel; }
    // "list", "loading" or "empty".
    QString contentState() const;

    // The confirmation of the current selection (not modal to the program: only to this window).
    void confirmMove();
    void toggle(const QUuid &id);

Q_SIGNALS:
    void scanFinished();
    void moveFinished();

private:
    QCoro::Task<> load();
    QCoro::Task<> moveSelectionToTrash();
    QWidget *makeHeader();
    QWidget *makeEmptyState();
    QListView *makeList();
    // A move replaces the list's rows: the current row and the row at the top of the list are
    // kept by screenshot where they are still listed.
    void rememberPlace();
    void restorePlace();
    void refresh();

    JunkTriageModel &m_model;
    std::function<bool(const QString &)> m_isFeatureEnabled;
    bool m_isLoading = true;
    bool m_isMovingToTrash = false;
    std::optional<QString> m_trashResult;
    bool m_trashResultHadFailures = false;

    QPushButton *m_moveButton = nullptr;
    QProgressBar *m_movingSpinner = nullptr;
    QLabel *m_explanation = nullptr;
    QLabel *m_result = nullptr;
    QWidget *m_resultRow = nullptr;
    QLabel *m_resultMark = nullptr;
    QLabel *m_emptySymbol = nullptr;
    QLabel *m_emptyDescription = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_emptyPage = nullptr;
    QListView *m_list = nullptr;
    JunkTriageListModel *m_listModel = nullptr;
    QUuid m_currentBeforeReset;
    QUuid m_topBeforeReset;
    QPointer<ConfirmationDialog> m_confirmation;
};

} // namespace tessaly
