#pragma once

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace tessaly {

class AnnotationEditorModel;

// Typing a text annotation on the picture: while the model has a pending text location a small
// dark box with a field, Discard and Add sits there. Return, Add, a click elsewhere on the
// picture or the field losing focus commit; Escape or Discard abandon (and the focus loss that
// follows commits nothing). Transparent to the mouse while no text is pending.
class InlineTextOverlay : public QWidget {
    Q_OBJECT
public:
    explicit InlineTextOverlay(AnnotationEditorModel &model, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QWidget *box() const { return m_box; }
    void commitEntry();
    void cancelEntry();
    // The field's font size for a picture shown `width` wide.
    static double fontSize(double width, double lineWidth);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openEntry();
    void place();

    QPointer<AnnotationEditorModel> m_model;
    QWidget *m_box = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_discard = nullptr;
    QToolButton *m_add = nullptr;
};

} // namespace tessaly
