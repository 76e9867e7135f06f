#pragma once

#include <QFont>
#include <QLabel>

#include <array>

namespace tessaly {

// A plain-text label that wraps its words and remembers its height for the last few widths.
// Qt's label lays its text out again for every height asked of it, and a window's layouts ask
// several times for the same width before the first paint; the wrapped paragraphs of a page then
// cost more than everything else on it. A new text, font or margin forgets what was measured.
class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(const QString &text = {}, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;

private:
    struct Measure {
        int width = -1;
        int height = 0;
    };
    mutable std::array<Measure, 4> m_measures;
    mutable int m_next = 0;
    mutable QString m_measuredText;
    mutable QFont m_measuredFont;
    mutable QMargins m_measuredMargins;
};

} // namespace tessaly
