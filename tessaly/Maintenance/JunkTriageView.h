#pragma once

#include "tessaly/UIKit/ConfirmationDialog.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tessaly {

class Clock;
class FeedThumbnailLoader;
class JunkTriageModel;
class JunkTriageRow;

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
    ConfirmationDialog *confirmation() const { return m_confirmation; }
    QList<JunkTriageRow *> rows() const;
    // "list", "loading" or "empty".
    QString contentState() const;

    // The confirmation of the current selection (not modal to the program: only to this window).
    void confirmMove();
    void toggle(const QUuid &id);

Q_SIGNALS:
    void scanFinished();
    void moveFinished();

private:
    // A row is a handful of widgets: a library with thousands of proposals made in one go would
    // hold the main thread for a noticeable time, so they are made in slices of this many.
    static constexpr int rowsPerSlice = 24;

    QCoro::Task<> load();
    QCoro::Task<> moveSelectionToTrash();
    QWidget *makeHeader();
    QWidget *makeEmptyState();
    // Makes the rows follow the model's entries. Rows of screenshots still listed stay; new ones
    // are made a slice at a time (see buildPendingRows), the first slice at once.
    void rebuildRows();
    // Makes up to rowsPerSlice rows, then lets the event loop run before the next slice; once
    // the last row stands, finishes a running scan.
    void buildPendingRows();
    void finishScan();
    void refresh();

    JunkTriageModel &m_model;
    FeedThumbnailLoader &m_thumbnails;
    Clock &m_clock;
    std::function<bool(const QString &)> m_isFeatureEnabled;
    bool m_isLoading = true;
    bool m_scanPending = false; // the scan ended; its rows are still being made (isLoading)
    size_t m_builtRows = 0; // entries of the model that have their row
    bool m_sliceScheduled = false;
    bool m_isMovingToTrash = false;
    std::optional<QString> m_trashResult;
    bool m_trashResultHadFailures = false;

    QPushButton *m_moveButton = nullptr;
    QProgressBar *m_movingSpinner = nullptr;
    QLabel *m_explanation = nullptr;
    QLabel *m_result = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_listPage = nullptr;
    QWidget *m_emptyPage = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<JunkTriageRow *> m_rows;
    QPointer<ConfirmationDialog> m_confirmation;
};

} // namespace tessaly
