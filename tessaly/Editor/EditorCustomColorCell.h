#pragma once

#include "Drawing/CodableColor.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QPointer>

#include <functional>

namespace tessaly {

// The last cell of the ink row: the current ink in a disc with a colour-wheel ring, ringed in
// the accent colour while the ink is none of the palette's. A click opens the colour dialog
// (with opacity); the colour chosen there becomes the ink, as sRGB floats. The dialog is
// window-modal and non-blocking. Main thread.
class EditorCustomColorCell : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int disc = 28;
    static constexpr int wheel = 36;
    static constexpr int hitDiameter = 44;

    EditorCustomColorCell(std::function<void(CodableColor)> onPicked, QWidget *parent = nullptr);

    void setInk(const CodableColor &ink);
    // True exactly when no palette ink equals the current one.
    bool isCustom() const { return m_custom; }
    // The open dialog, if any.
    QColorDialog *dialog() const { return m_dialog; }

    QSize sizeHint() const override { return { hitDiameter, hitDiameter }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void nextCheckState() override { }

private:
    void openDialog();

    std::function<void(CodableColor)> m_onPicked;
    CodableColor m_ink;
    bool m_custom = false;
    QPointer<QColorDialog> m_dialog;
};

} // namespace tessaly
