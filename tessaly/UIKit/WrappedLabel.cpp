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

struct TextKey {
    QString text;
    QFont font;
    int dpi;
    int width;
    int alignment;
    bool operator==(const TextKey &) const = default;
};

size_t qHash(const TextKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.dpi, key.width, key.alignment);
}

QHash<TextKey, QStaticText> &texts()
{
    static QHash<TextKey, QStaticText> laidOut;
    return laidOut;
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

namespace tessaly {

void WrappedLabel::paintEvent(QPaintEvent *event)
{
    const bool plain = textFormat() == Qt::PlainText && wordWrap() && indent() < 0 && frameWidth() == 0
        && !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable))
        && layoutDirection() == Qt::LeftToRight && !text().isEmpty();
    if (!plain) {
        QLabel::paintEvent(event);
        return;
    }
    const int m = margin();
    const QRect area = contentsRect().adjusted(m, m, -m, -m);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    const TextKey key { text(), font(), logicalDpiY(), area.width(), int(align & Qt::AlignHorizontal_Mask) };
    auto found = texts().find(key);
    if (found == texts().end()) {
        if (texts().size() >= tableBound)
            texts().clear();
        QStaticText laidOut(text());
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.setTextWidth(area.width());
        QTextOption option(align & Qt::AlignHorizontal_Mask);
        option.setWrapMode(QTextOption::WordWrap);
        laidOut.setTextOption(option);
        laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
        laidOut.prepare(QTransform(), font());
        found = texts().insert(key, laidOut);
    }
    const QSizeF size = found->size();
    qreal y = area.top();
    if (align & Qt::AlignVCenter)
        y += (area.height() - size.height()) / 2;
    else if (align & Qt::AlignBottom)
        y += area.height() - size.height();
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(QPen(option.palette.brush(foregroundRole()), 1));
    painter.drawStaticText(QPointF(area.left(), y), *found);
}

} // namespace tessaly
