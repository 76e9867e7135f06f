#pragma once

#include <QWidget>

namespace tessaly {

// Marks a screenshot someone else shared with the user: a pencil and "Shared" when the user may
// edit it, a lock and "View Only" when not, white on a dark capsule. One accessible element;
// never takes clicks meant for the thumbnail under it.
class SharedBadge : public QWidget {
    Q_OBJECT
public:
    explicit SharedBadge(bool canEdit, QWidget *parent = nullptr);

    bool canEdit() const { return m_canEdit; }
    static QString text(bool canEdit);
    static QString hint(bool canEdit);
    QSize sizeHint() const override;

    // Places a badge inside `thumbnail` at `alignment`, inset 4 px, when `isShared`; returns it
    // (null when not shared, which adds nothing).
    static SharedBadge *overlay(QWidget *thumbnail, bool isShared, bool canEdit, Qt::Alignment alignment);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_canEdit;
};

} // namespace tessaly
