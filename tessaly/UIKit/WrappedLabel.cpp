#include "tessaly/UIKit/WrappedLabel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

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

// A paragraph laid out as QPainter::drawText lays out a word-wrapped text in a rectangle: lines
// at whole pixels, the font's leading between them, each line placed by the horizontal
// alignment. Kept with its shaped glyphs, so painting it again draws without shaping.
struct LaidOutText {
    QTextLayout layout;
};

struct TextKey {
    QString text;
    QFont font;
    int width;
    bool operator==(const TextKey &) const = default;
};

size_t qHash(const TextKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.width);
}

QHash<TextKey, std::shared_ptr<LaidOutText>> &laidOutTexts()
{
    static QHash<TextKey, std::shared_ptr<LaidOutText>> texts;
    // The layouts hold the application's font engines: they go with the application, not after it.
    static const bool dropsWithTheApplication = [] {
        qAddPostRoutine([] { laidOutTexts().clear(); });
        return true;
    }();
    Q_UNUSED(dropsWithTheApplication);
    return texts;
}

std::shared_ptr<LaidOutText> layOut(const QString &text, const QFont &font, int width)
{
    const TextKey key { text, font, width };
    auto found = laidOutTexts().constFind(key);
    if (found != laidOutTexts().constEnd())
        return *found;
    auto laidOut = std::make_shared<LaidOutText>();
    QTextLayout &layout = laidOut->layout;
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(lines);
    layout.setFont(font);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const qreal leading = QFontMetricsF(font).leading();
    qreal height = -leading;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax<qreal>(0, width));
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
    }
    layout.endLayout();
    if (laidOutTexts().size() >= tableBound)
        laidOutTexts().clear();
    laidOutTexts().insert(key, laidOut);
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

void WrappedLabel::paintEvent(QPaintEvent *event)
{
    // What QLabel paints for a plain, word-wrapped, unframed, non-interactive, enabled text read
    // left to right, from the paragraph laid out once; anything else is QLabel's own painting.
    const QString shown = text();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    const bool plain = textFormat() == Qt::PlainText && wordWrap() && frameWidth() == 0 && indent() <= 0
        && !buddy() && isEnabled()
        && !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable))
        && layoutDirection() == Qt::LeftToRight && !(align & (Qt::AlignRight | Qt::AlignJustify))
        && !shown.isEmpty() && !shown.isRightToLeft() && !shown.contains(QLatin1Char('\t'))
        && !shown.contains(QLatin1Char('\r'));
    if (!plain) {
        QLabel::paintEvent(event);
        return;
    }
    const int m = margin();
    const QRectF area = contentsRect().adjusted(m, m, -m, -m);
    QPainter painter(this);
    const std::shared_ptr<LaidOutText> laidOut
        = layOut(shown, QFont(painter.font(), painter.device()), int(area.width()));
    const QTextLayout &layout = laidOut->layout;
    // Lines below the area are left out, and the block is placed by the lines that are drawn.
    int lines = 0;
    qreal height = 0;
    qreal width = 0;
    while (lines < layout.lineCount()) {
        const QTextLine line = layout.lineAt(lines++);
        height = line.y() + line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
        if (height >= area.height())
            break;
    }
    qreal top = area.y();
    if (align & Qt::AlignBottom)
        top += area.height() - height;
    else if (align & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    const qreal blockLeft = area.x() + ((align & Qt::AlignHCenter) ? (area.width() - width) / 2 : 0);
    if (!area.contains(QRectF(blockLeft, top, width, height)))
        painter.setClipRect(area, Qt::IntersectClip);
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        qreal left = area.x();
        if (align & Qt::AlignHCenter)
            left += (area.width() - line.horizontalAdvance()) / 2;
        line.draw(&painter, QPointF(left, top));
    }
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

