/*
 * Shows the pending crop's size as a label and two editable fields, and hands an exact size to the
 * owner's callback. Focus events of the fields pass through eventFilter() into focusMoved(), which
 * records the field in m_focused and runs commit() when one is left. The size itself changes only
 * through setPixelSize(), which consults m_focused before it refills the texts.
 */
#include "tessaly/Editor/CropSizeControls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace tessaly {

CropSizeControls::CropSizeControls(OnCommit onCommit, QWidget *parent)
    : QWidget(parent)
    , m_onCommit(std::move(onCommit))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_label = new QLabel(this);
    row->addWidget(m_label);
    row->addStretch(1);
    const auto makeField = [this](const QString &label) {
        auto *field = new QLineEdit(this);
        field->setAccessibleName(label);
        field->setAlignment(Qt::AlignCenter);
        field->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
        field->installEventFilter(this);
        return field;
    };
    m_width = makeField(tr("Width"));
    row->addWidget(m_width);
    auto *times = new QLabel(QStringLiteral("×"), this);
    times->setAccessibleName(QString());
    row->addWidget(times);
    m_height = makeField(tr("Height"));
    row->addWidget(m_height);
    fillTexts();
}

void CropSizeControls::setPixelSize(const QSize &size)
{
    // Kept for the comparison below, as fillTexts() reads the new m_size. With the width focused,
    // 800 × 600 to 640 × 600 leaves the typed text, while 640 × 450 refills both fields.
    const QSize old = m_size;
    m_size = size;
    m_label->setText(tr("%1 × %2").arg(size.width()).arg(size.height()));
    m_label->setAccessibleName(tr("Crop size %1 by %2 pixels").arg(size.width()).arg(size.height()));
    // A dimension being typed keeps its text unless the other one changed.
    if ((old.width() != size.width() && m_focused != Field::width)
        || (old.height() != size.height() && m_focused != Field::height))
        fillTexts();
}

std::optional<int64_t> CropSizeControls::parseStrictInteger(const QString &text)
{
    // "+120" gives 120, "12.5" gives nothing; digits too many for 64 bits pass this pattern but
    // fail the conversion.
    static const QRegularExpression strict(QStringLiteral("^[+-]?[0-9]+$"));
    if (!strict.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok ? std::optional<int64_t>(value) : std::nullopt;
}

void CropSizeControls::commit()
{
    // At 800 × 600, "640" and "abc" yield 640 and 600. Zero and negative numbers go on as typed;
    // limiting the range is left to the callback.
    const int64_t width = parseStrictInteger(m_width->text()).value_or(m_size.width());
    const int64_t height = parseStrictInteger(m_height->text()).value_or(m_size.height());
    if (m_onCommit)
        m_onCommit(width, height);
}

void CropSizeControls::fillTexts()
{
    m_width->setText(QString::number(m_size.width()));
    m_height->setText(QString::number(m_size.height()));
}

void CropSizeControls::focusMoved(std::optional<Field> now)
{
    // m_focused changes before commit(), so a setPixelSize() made from the callback can already
    // refill the field just left.
    const std::optional<Field> old = m_focused;
    m_focused = now;
    if (old.has_value() != now.has_value())
        Q_EMIT isEditingSizeChanged(now.has_value());
    if (old && old != now)
        commit();
}

bool CropSizeControls::eventFilter(QObject *watched, QEvent *event)
{
    const std::optional<Field> field = watched == m_width
        ? std::optional<Field>(Field::width)
        : (watched == m_height ? std::optional<Field>(Field::height) : std::nullopt);
    if (field) {
        if (event->type() == QEvent::FocusIn)
            focusMoved(field);
        else if (event->type() == QEvent::FocusOut && m_focused == field)
            focusMoved(std::nullopt);
        else if (event->type() == QEvent::KeyPress) {
            // Clearing focus brings a FocusOut back through this filter, and that commits; the key
            // itself goes no further.
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                static_cast<QWidget *>(watched)->clearFocus();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CropSizeControls::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding ends the edit without a commit; a FocusOut that follows finds m_focused empty and is
    // ignored.
    if (m_focused) {
        m_focused.reset();
        Q_EMIT isEditingSizeChanged(false);
    }
}

} // namespace tessaly
