/*
 * Keeps a small text box in step with the model's pending text location. A change of that location
 * runs `openEntry`, which shows or hides the box, fills the field and has `place` set font, colour
 * and position. Return, the add button, a press beside the box and loss of focus all end in
 * `commitEntry`; Escape and the discard button end in `cancelEntry`. The model decides whether an
 * entry is open, so the handlers ask it for the location instead of keeping a flag.
 */
#include "tessaly/Editor/InlineTextOverlay.h"

#include "Drawing/AnnotationEditorModel.h"
#include "tessaly/UIKit/DesignTokens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>

namespace tessaly {

InlineTextOverlay::InlineTextOverlay(AnnotationEditorModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(&model)
{
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("inlineTextBox"));
    m_box->setAttribute(Qt::WA_StyledBackground);
    m_box->setStyleSheet(
        QStringLiteral("#inlineTextBox { background: rgba(0, 0, 0, 89); border-radius: 6px; }"));
    auto *row = new QHBoxLayout(m_box);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    m_field = new QLineEdit(m_box);
    m_field->setPlaceholderText(tr("Text"));
    m_field->setAccessibleName(tr("Text"));
    m_field->setFrame(false);
    // Escape and the loss of focus arrive at the field, not at this widget, so they are caught
    // through a filter.
    m_field->installEventFilter(this);
    m_discard = new QToolButton(m_box);
    m_discard->setText(QStringLiteral("✕"));
    m_discard->setAccessibleName(tr("Discard text"));
    m_discard->setFixedSize(28, 28);
    m_add = new QToolButton(m_box);
    m_add->setText(QStringLiteral("✓"));
    m_add->setAccessibleName(tr("Add text"));
    m_add->setFixedSize(28, 28);
    row->addWidget(m_field);
    row->addWidget(m_discard);
    row->addWidget(m_add);
    connect(m_field, &QLineEdit::returnPressed, this, &InlineTextOverlay::commitEntry);
    connect(m_discard, &QToolButton::clicked, this, &InlineTextOverlay::cancelEntry);
    connect(m_add, &QToolButton::clicked, this, &InlineTextOverlay::commitEntry);
    connect(&model, &AnnotationEditorModel::pendingTextLocationChanged, this, &InlineTextOverlay::openEntry);
    // A location may already be pending when the overlay is built, and no signal would announce
    // it.
    openEntry();
}

double InlineTextOverlay::fontSize(double width, double lineWidth)
{
    // Scales with the shown width, so text keeps its proportion to the picture: width 1000 and
    // line width 5 give 20, while width 200 would give 4 and is raised to 8.
    return std::max(8.0, width * lineWidth * 4 / 1000);
}

void InlineTextOverlay::openEntry()
{
    const bool open = m_model && m_model->pendingTextLocation();
    setAttribute(Qt::WA_TransparentForMouseEvents, !open);
    // Hiding the box can take the focus from the field; by then the model has no pending location,
    // so the filter commits nothing.
    m_box->setVisible(open);
    if (!open)
        return;
    QString text;
    // When an existing stroke is being edited the field starts with its text; if no stroke has
    // that id, it starts empty.
    if (const std::optional<QUuid> &editID = m_model->pendingTextEditID()) {
        for (const Stroke &stroke : m_model->strokes()) {
            if (stroke.id() == *editID) {
                text = stroke.text.value_or(QString());
                break;
            }
        }
    }
    m_field->setText(text);
    place();
    m_field->setFocus(Qt::OtherFocusReason);
}

void InlineTextOverlay::place()
{
    if (!m_model || !m_model->pendingTextLocation())
        return;
    QFont font = m_field->font();
    const double size = fontSize(width(), m_model->lineWidth());
    font.setPointSizeF(size);
    font.setBold(true);
    m_field->setFont(font);
    const CodableColor &c = m_model->color();
    // Colour channels are scaled from 0...1 to 0...255 and cut to whole numbers, so 0.5 becomes
    // 127.
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: rgba(%1, %2, %3, %4); }")
            .arg(int(c.red * 255))
            .arg(int(c.green * 255))
            .arg(int(c.blue * 255))
            .arg(int(c.alpha * 255)));
    // Three font sizes wide, kept within 60...320: size 8 gives 60, size 40 gives 120, size 120
    // gives 320.
    m_field->setMinimumWidth(int(std::min(320.0, std::max(60.0, 3 * size))));
    m_field->setMaximumWidth(320);
    // The box is resized only after font and width are set, since both change the size it asks
    // for.
    m_box->adjustSize();
    const QPointF at = *m_model->pendingTextLocation();
    // The location is a fraction of the overlay's size, so it has to be worked out again on each
    // resize.
    m_box->move(int(at.x() * width()), int(at.y() * height()));
}

void InlineTextOverlay::commitEntry()
{
    if (!m_model || !m_model->pendingTextLocation())
        return;
    // The text is copied out before the field is cleared.
    const QString text = m_field->text();
    m_field->clear();
    m_model->commitPendingText(text, *m_model->pendingTextLocation());
    m_field->clearFocus();
}

void InlineTextOverlay::cancelEntry()
{
    m_field->clear();
    // Cancelling comes before the focus is given up, because a focus loss with a location still
    // pending would commit.
    if (m_model)
        m_model->cancelPendingText();
    m_field->clearFocus();
}

void InlineTextOverlay::mousePressEvent(QMouseEvent *event)
{
    // A click beside the box commits; it never reaches the canvas below while the box is open.
    event->accept();
    commitEntry();
}

void InlineTextOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

bool InlineTextOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            cancelEntry();
            return true;
        }
        // The event is not consumed, so the field still does its own focus handling.
        if (event->type() == QEvent::FocusOut && m_model && m_model->pendingTextLocation())
            commitEntry();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tessaly
