#pragma once

#include <QLabel>

namespace tessaly {

// One line of text, such as a folder's path, that takes all the width its layout gives it and
// loses its middle only when that width is really too small; the whole text stays in the
// tooltip and is what assistive technology reads. Main thread.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    // Whether the drawn text lacks its middle now.
    bool isElided() const { return text() != m_full; }

    // The whole text on one line: what the label asks of its layout.
    QSize sizeHint() const override;
    // Room for a few characters around the ellipsis: what it can do with at the least.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString m_full;
};

} // namespace tessaly
