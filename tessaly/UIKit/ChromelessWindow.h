#pragma once

#include <QWidget>

namespace tessaly {

// The history panel's window: an application window that can never gain close, minimise or
// resize controls, whatever style is later asked of it. The style is kept as the original's
// mask bits so that callers speak one language: titled 0x1, closable 0x2, miniaturizable 0x4,
// resizable 0x8, full-size content 0x8000.
class ChromelessWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr quint32 titled = 0x1;
    static constexpr quint32 closable = 0x2;
    static constexpr quint32 miniaturizable = 0x4;
    static constexpr quint32 resizable = 0x8;
    static constexpr quint32 fullSizeContentView = 0x8000;

    explicit ChromelessWindow(quint32 styleMask = titled | fullSizeContentView, QWidget *parent = nullptr);

    quint32 styleMask() const { return m_styleMask; }
    // Stores the mask without the closable, miniaturizable and resizable bits, and applies it.
    void setStyleMask(quint32 mask);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyStyle();

    quint32 m_styleMask = 0;
};

} // namespace tessaly
