#pragma once

#include <QFont>
#include <QList>
#include <QLabel>
#include <QMargins>

namespace tessaly {

// A plain-text label that wraps its words and measures each paragraph once per process. Qt's
// label lays its text out again (shaping every glyph) for every height asked of it, tries up to
// five widths for its size hints, and forgets all of it with the widget; a window's layouts ask
// several times for the same width before the first paint, and a window built again (the
// onboarding at each presentation, its pages at each step) asks the same questions again. The
// answers depend only on the text, the font and the label's geometry settings, so they are kept in
// one bounded table for every label of the program. A new text, font or margin is a new question.
// Painting is the same: QPainter shapes the whole paragraph again at every paint, so the label
// keeps the paragraph laid out (per text, font and width) and draws the same lines from it.
class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(const QString &text = {}, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How many answers the shared table holds (it starts over past its bound).
    static int measuredCount();

    enum class Question { heightForWidth, sizeHint, minimumSizeHint };
    // Everything QLabel's measure reads: the text and its flags, the font at the widget's
    // resolution, the frame, margins and indent, and (for the hints) the maximum width.
    struct MeasureKey {
        Question question;
        int width;
        QString text;
        QFont font;
        int dpi;
        QMargins margins;
        int frame;
        int margin;
        int indent;
        int flags;
        int maximumWidth;
        bool operator==(const MeasureKey &) const = default;
    };

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    MeasureKey measureKey(Question question, int width, int dpi) const;
    QSize measured(Question question, int width) const;

    // This label's latest answers, keyed without the resolution: the layouts of one window ask
    // the same few questions dozens of times before its first paint, and the resolution (a
    // search for the label's screen) costs more than the answer from the shared table. Dropped
    // whenever the label may have moved to another screen or changed its font or style.
    struct Recent {
        MeasureKey key;
        QSize answer;
    };
    static constexpr int recentCount = 4;
    mutable QList<Recent> m_recent;
};

size_t qHash(const WrappedLabel::MeasureKey &key, size_t seed = 0);

} // namespace tessaly
