#pragma once

#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace tessaly {

// The crop bar's size row: the pending crop's size in pixels and two fields for an exact width
// and height. An entry is committed only when focus leaves a field (Return, Tab, a click
// elsewhere); typing alone never commits. Text that is not a strict signed whole number keeps
// that dimension's current value.
class CropSizeControls : public QWidget {
    Q_OBJECT
public:
    using OnCommit = std::function<void(int64_t width, int64_t height)>;
    enum class Field { width, height };

    CropSizeControls(OnCommit onCommit, QWidget *parent = nullptr);

    void setPixelSize(const QSize &size);
    QSize pixelSize() const { return m_size; }
    bool isEditingSize() const { return m_focused.has_value(); }
    QLineEdit *widthField() const { return m_width; }
    QLineEdit *heightField() const { return m_height; }
    QLabel *sizeLabel() const { return m_label; }
    // Digits with an optional leading sign, nothing else; nothing for any other text or overflow.
    static std::optional<int64_t> parseStrictInteger(const QString &text);
    void commit();

Q_SIGNALS:
    void isEditingSizeChanged(bool editing);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fillTexts();
    void focusMoved(std::optional<Field> now);

    OnCommit m_onCommit;
    QSize m_size { 1, 1 };
    std::optional<Field> m_focused;
    QLabel *m_label = nullptr;
    QLineEdit *m_width = nullptr;
    QLineEdit *m_height = nullptr;
};

} // namespace tessaly
