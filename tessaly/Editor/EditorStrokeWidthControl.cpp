/*
 * Provides a stroke width slider between two decorative symbols and exposes its value to assistive
 * technologies in points. A change made on the slider goes out through the width callback;
 * setLineWidth() brings a width in without triggering that callback. The exact incoming width
 * travels in the slider's "lineWidth" property, because the slider itself holds whole steps only.
 */
#include "tessaly/Editor/EditorStrokeWidthControl.h"

#include "tessaly/UIKit/AccessibilityHiding.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/SymbolIcon.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

namespace tessaly {

namespace {

// The slider as assistive technologies see it: its value spoken in points.
class StrokeWidthAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit StrokeWidthAccessible(EditorStrokeWidthSlider *slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    {
    }

    // Qt asks here for the value interface; without this branch the value methods below would not
    // be found.
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return slider()->accessibleValueText();
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return slider()->value(); }
    // Goes through the slider's own setValue(), so the range applies and the change reaches the
    // callback just as a drag does.
    void setCurrentValue(const QVariant &value) override { slider()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }

private:
    // The cast holds because the factory below creates this object for that slider class only.
    EditorStrokeWidthSlider *slider() const { return static_cast<EditorStrokeWidthSlider *>(widget()); }
};

QAccessibleInterface *makeStrokeWidthAccessible(const QString &className, QObject *object)
{
    // Returning null for other objects lets Qt go on to its other factories.
    if (className == QLatin1String(EditorStrokeWidthSlider::staticMetaObject.className()) && object
        && object->isWidgetType())
        return new StrokeWidthAccessible(static_cast<EditorStrokeWidthSlider *>(object));
    return nullptr;
}

QLabel *decoration(SymbolIcon icon, int glyph, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedWidth(16);
    label->setAlignment(Qt::AlignCenter);
    // Used for the first drawing and again on each scheme change. The connection has the label as
    // its context, so it ends with the label and the captured pointer is not used afterwards.
    const auto paint = [label, icon, glyph] {
        label->setPixmap(
            symbolIconTinted(icon, EditorColor::inkSecondary(), glyph, label->devicePixelRatioF()));
    };
    paint();
    // The tint is baked into the picture: light and dark each need their own.
    QObject::connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, label, paint);
    hideFromAccessibility(label);
    return label;
}

} // namespace

EditorStrokeWidthSlider::EditorStrokeWidthSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    // The factory is global to the process, so the static installs it with the first slider and
    // not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(&makeStrokeWidthAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setRange(1, 12);
    setSingleStep(1);
    setPageStep(1);
    setAccessibleName(tr("Stroke width"));
    setToolTip(tr("Stroke width"));
}

QString EditorStrokeWidthSlider::accessibleValueText() const
{
    // Without the property the slider's position is used. The property changes only in
    // setLineWidth(), so the owner has to pass a dragged width back for the spoken value to
    // follow.
    const double width = property("lineWidth").isValid() ? property("lineWidth").toDouble() : value();
    // The fraction of a width set elsewhere is dropped, as the slider shows whole steps.
    const int whole = std::isfinite(width) ? int(std::trunc(width)) : value();
    // A width of 2.7 is spoken as 2. NaN or infinity cannot be converted to int, so the slider's
    // position stands in for them.
    return tr("%n points", nullptr, whole);
}

EditorStrokeWidthControl::EditorStrokeWidthControl(std::function<void(double)> onWidth, QWidget *parent)
    : QWidget(parent)
    , m_onWidth(std::move(onWidth))
{
    setFixedWidth(fixedWidth);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_slider = new EditorStrokeWidthSlider(this);
    row->addWidget(decoration(SymbolIcon::strokeThin, 10, this));
    // The stretch gives the slider all the width that the two 16-pixel symbols and the spacing
    // leave.
    row->addWidget(m_slider, 1);
    row->addWidget(decoration(SymbolIcon::strokeThick, 16, this));
    // The callback hears changes made on the slider, not the ones written by setLineWidth().
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        if (!m_updating && m_onWidth)
            m_onWidth(double(value));
    });
}

void EditorStrokeWidthControl::setLineWidth(double width)
{
    // setValue() emits valueChanged before it returns, so the flag has to surround it. Without it,
    // a width of 3.4 would come back through the callback as 3 and lose its fraction.
    m_updating = true;
    // Stored before the slider moves, so that whoever reads the value on that change gets the new
    // width.
    m_slider->setProperty("lineWidth", width);
    // Clamped, then rounded: 20 gives 12 and 3.4 gives 3. A width that is not finite leaves the
    // slider where it was.
    if (std::isfinite(width))
        m_slider->setValue(int(std::lround(std::clamp(width, 1.0, 12.0))));
    m_updating = false;
}

} // namespace tessaly
