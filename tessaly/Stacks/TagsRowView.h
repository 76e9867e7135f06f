#pragma once

#include <QScrollArea>
#include <QString>
#include <QStringList>

#include <functional>

namespace tessaly {

class DetailChip;

// A screenshot's tags as one horizontally scrolling row of chips. With a tap handler every chip is
// a button that hands its tag over; without one the chips are plain labels and the row reads as
// one sentence to assistive technologies.
class TagsRowView : public QScrollArea {
    Q_OBJECT
public:
    using TagTapHandler = std::function<void(const QString &tag)>;

    explicit TagsRowView(QStringList tags, TagTapHandler onTagTap = {}, QWidget *parent = nullptr);

    const QStringList &tags() const { return m_tags; }
    // The chip of each tag, in order.
    QList<DetailChip *> chips() const { return m_chips; }

private:
    QStringList m_tags;
    TagTapHandler m_onTagTap;
    QList<DetailChip *> m_chips;
};

} // namespace tessaly
