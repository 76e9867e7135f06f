#include "tessaly/UIKit/WrappedLabel.h"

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

WrappedLabel::MeasureKey WrappedLabel::measureKey(Question question, int width) const
{
    const bool hints = question != Question::heightForWidth;
    return MeasureKey { question, width, text(), font(), logicalDpiY(), contentsMargins(), frameWidth(), margin(),
        indent(), int(alignment()) | (wordWrap() ? 0x10000 : 0) | (textFormat() == Qt::PlainText ? 0 : 0x20000),
        hints ? maximumWidth() : 0 };
}

size_t qHash(const WrappedLabel::MeasureKey &key, size_t seed)
{
    return qHashMulti(seed, int(key.question), key.width, key.text, key.font, key.dpi, key.margins.left(),
        key.margins.top(), key.margins.right(), key.margins.bottom(), key.frame, key.margin, key.indent, key.flags,
        key.maximumWidth);
}

int WrappedLabel::heightForWidth(int width) const
{
    const MeasureKey key = measureKey(Question::heightForWidth, width);
    const auto found = table().constFind(key);
    if (found != table().constEnd())
        return found->height();
    const int height = QLabel::heightForWidth(width);
    if (table().size() >= tableBound)
        table().clear();
    table().insert(key, QSize(width, height));
    return height;
}

QSize WrappedLabel::sizeHint() const
{
    // The style may set the font: the question is asked about the label as it will be shown.
    ensurePolished();
    const MeasureKey key = measureKey(Question::sizeHint, 0);
    const auto found = table().constFind(key);
    if (found != table().constEnd())
        return *found;
    const QSize hint = QLabel::sizeHint();
    if (table().size() >= tableBound)
        table().clear();
    table().insert(key, hint);
    return hint;
}

QSize WrappedLabel::minimumSizeHint() const
{
    ensurePolished();
    const MeasureKey key = measureKey(Question::minimumSizeHint, 0);
    const auto found = table().constFind(key);
    if (found != table().constEnd())
        return *found;
    const QSize hint = QLabel::minimumSizeHint();
    if (table().size() >= tableBound)
        table().clear();
    table().insert(key, hint);
    return hint;
}

} // namespace tessaly

