#pragma once

#include "tessaly/Store/ScreenshotStore.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace tessaly {

// The small card of a running library clean-up: the phase with a trash symbol, the counts and a
// bar, read by a screen reader as one element ("Removing from the cloud, 12 of 40"). Main thread.
class LibraryCleanupProgressView : public QWidget {
    Q_OBJECT
public:
    using Progress = ScreenshotStore::LibraryCleanupProgress;

    explicit LibraryCleanupProgressView(Progress progress, QWidget *parent = nullptr);

    void setProgress(Progress progress);
    const Progress &progress() const { return m_progress; }
    static QString phaseText(Progress::Phase phase);

    QLabel *phaseLabel() const { return m_phase; }
    QLabel *countLabel() const { return m_count; }
    QProgressBar *bar() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void redraw();

    Progress m_progress;
    QLabel *m_icon = nullptr;
    QLabel *m_phase = nullptr;
    QLabel *m_count = nullptr;
    QProgressBar *m_bar = nullptr;
};

} // namespace tessaly
