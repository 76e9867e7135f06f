#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace tessaly {

// Dims the whole window it is placed over and shows a spinner with "Preparing to Share…" while
// the feed prepares the selected screenshots for sharing. It follows its parent's size.
class SharePreparingOverlay : public QWidget {
    Q_OBJECT
public:
    explicit SharePreparingOverlay(QWidget *parent);

    QLabel *label() const { return m_label; }
    QWidget *card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_card = nullptr;
    QLabel *m_label = nullptr;
    QProgressBar *m_spinner = nullptr;
};

} // namespace tessaly
