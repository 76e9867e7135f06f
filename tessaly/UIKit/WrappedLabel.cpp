#include "tessaly/UIKit/WrappedLabel.h"

namespace tessaly {

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
}

int WrappedLabel::heightForWidth(int width) const
{
    if (text() != m_measuredText || font() != m_measuredFont || contentsMargins() != m_measuredMargins) {
        m_measures.fill({});
        m_measuredText = text();
        m_measuredFont = font();
        m_measuredMargins = contentsMargins();
    }
    for (const Measure &measure : m_measures) {
        if (measure.width == width)
            return measure.height;
    }
    const int height = QLabel::heightForWidth(width);
    m_measures[size_t(m_next)] = { width, height };
    m_next = (m_next + 1) % int(m_measures.size());
    return height;
}

} // namespace tessaly
