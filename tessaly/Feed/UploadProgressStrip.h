#pragma once

#include "tessaly/UIKit/UploadProgressStripStatus.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace tessaly {

class UploadProgressSource;

// The thin status bar above the feed that reports background work: the phase, a bar and, when
// uploads failed, a failure mark. Hidden while nothing runs. Main thread.
class UploadProgressStrip : public QWidget {
    Q_OBJECT
public:
    UploadProgressStrip(UploadProgressSource &source, QWidget *parent = nullptr);

    SyncPhase activity() const { return m_phase; }
    QLabel *phaseLabel() const { return m_label; }
    QLabel *failureMark() const { return m_failure; }
    void refresh();

private:
    UploadProgressSource &m_source;
    QLabel *m_label = nullptr;
    QLabel *m_failure = nullptr;
    QProgressBar *m_bar = nullptr;
    SyncPhase m_phase = SyncPhase::idle;
};

} // namespace tessaly
