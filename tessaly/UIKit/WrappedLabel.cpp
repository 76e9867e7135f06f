#include "tessaly/UIKit/WrappedLabel.h"

#include <QHash>

namespace tessaly {

namespace {

// Main thread only, as every widget. A few hundred paragraphs cover every window of the program;
// past the bound the table starts over rather than tracking ages.
constexpr qsizetype tableBound = 1024;

QHash<QString, QSize> &table()
{
    static QHash<QString, QSize> measures;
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

QString WrappedLabel::measureKey(Question question, int width) const
{
    // Everything QLabel's measure reads: the text and its flags, the font at this widget's
    // resolution, the frame, margins and indent, and (for the hints) the maximum width.
    const QMargins margins = contentsMargins();
    const bool hints = question != Question::heightForWidth;
    return QStringLiteral("%1|%2|%3|%4|%5,%6,%7,%8|%9|%10|%11|%12|%13|%14")
        .arg(int(question))
        .arg(width)
        .arg(font().key())
        .arg(logicalDpiY())
        .arg(margins.left())
        .arg(margins.top())
        .arg(margins.right())
        .arg(margins.bottom())
        .arg(frameWidth())
        .arg(margin())
        .arg(indent())
        .arg(int(alignment()) | (wordWrap() ? 0x10000 : 0) | (textFormat() == Qt::PlainText ? 0 : 0x20000))
        .arg(hints ? maximumWidth() : 0)
        .arg(text());
}

int WrappedLabel::heightForWidth(int width) const
{
    const QString key = measureKey(Question::heightForWidth, width);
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
    const QString key = measureKey(Question::sizeHint, 0);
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
    const QString key = measureKey(Question::minimumSizeHint, 0);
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
