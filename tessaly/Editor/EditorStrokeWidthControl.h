#pragma once

#include <QSlider>
#include <QWidget>

#include <functional>

namespace tessaly {

// The slider of the stroke width: whole steps from 1 to 12, read aloud as "<n> points".
class EditorStrokeWidthSlider : public QSlider {
    Q_OBJECT
public:
    explicit EditorStrokeWidthSlider(QWidget *parent = nullptr);
    // What assistive technologies read as its value.
    QString accessibleValueText() const;
};

// The stroke width row of the palette, 160 pixels wide: a thin-line symbol, the slider and a
// thick-line symbol (the symbols are decoration, hidden from assistive technologies). Widths set
// elsewhere (not on a whole step) are shown as they are. Main thread.
class EditorStrokeWidthControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 160;

    EditorStrokeWidthControl(std::function<void(double)> onWidth, QWidget *parent = nullptr);

    void setLineWidth(double width);
    EditorStrokeWidthSlider *slider() const { return m_slider; }

private:
    std::function<void(double)> m_onWidth;
    EditorStrokeWidthSlider *m_slider = nullptr;
    bool m_updating = false;
};

} // namespace tessaly
