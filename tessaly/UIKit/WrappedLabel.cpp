#include "tessaly/UIKit/WrappedLabel.h"

#include <QEvent>
#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QStyleOption>

namespace tessaly {

namespace {

// Main thread only, as every widget. A few hundred paragraphs cover every window of the program;
// past the bound the table starts over rather than tracking ages.
constexpr qsizetype tableBound = 1024;

QHash<WrappedLabel::MeasureKey, QSize> &table()
{
    static QHash<WrappedLabel::MeasureKey, QSize> measures;
    return measures;
}

} // namespace

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
}

int WrappedLabel::measuredCount()
{
    return int(table().size());
}

WrappedLabel::MeasureKey WrappedLabel::measureKey(Question question, int width, int dpi) const
{
    const bool hints = question != Question::heightForWidth;
    return MeasureKey { question, width, text(), font(), dpi, contentsMargins(), frameWidth(), margin(), indent(),
        int(alignment()) | (wordWrap() ? 0x10000 : 0) | (textFormat() == Qt::PlainText ? 0 : 0x20000),
        hints ? maximumWidth() : 0 };
}

size_t qHash(const WrappedLabel::MeasureKey &key, size_t seed)
{
    return qHashMulti(seed, int(key.question), key.width, key.text, key.font, key.dpi, key.margins.left(),
        key.margins.top(), key.margins.right(), key.margins.bottom(), key.frame, key.margin, key.indent, key.flags,
        key.maximumWidth);
}

QSize WrappedLabel::measured(Question question, int width) const
{
    const MeasureKey recentKey = measureKey(question, width, 0);
    for (const Recent &recent : std::as_const(m_recent)) {
        if (recent.key == recentKey)
            return recent.answer;
    }
    const MeasureKey key = measureKey(question, width, logicalDpiY());
    QSize answer;
    const auto found = table().constFind(key);
    if (found != table().constEnd()) {
        answer = *found;
    } else {
        switch (question) {
        case Question::heightForWidth:
            answer = QSize(width, QLabel::heightForWidth(width));
            break;
        case Question::sizeHint:
            answer = QLabel::sizeHint();
            break;
        case Question::minimumSizeHint:
            answer = QLabel::minimumSizeHint();
            break;
        }
        if (table().size() >= tableBound)
            table().clear();
        table().insert(key, answer);
    }
    if (m_recent.size() >= recentCount)
        m_recent.removeFirst();
    m_recent.append({ recentKey, answer });
    return answer;
}

int WrappedLabel::heightForWidth(int width) const
{
    return measured(Question::heightForWidth, width).height();
}

QSize WrappedLabel::sizeHint() const
{
    // The style may set the font: the question is asked about the label as it will be shown.
    ensurePolished();
    return measured(Question::sizeHint, 0);
}

QSize WrappedLabel::minimumSizeHint() const
{
    ensurePolished();
    return measured(Question::minimumSizeHint, 0);
}

bool WrappedLabel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ScreenChangeInternal:
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Polish:
        m_recent.clear();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

} // namespace tessaly

