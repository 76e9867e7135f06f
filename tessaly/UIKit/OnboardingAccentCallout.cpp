#include "tessaly/UIKit/OnboardingAccentCallout.h"

#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/KeptDrawing.h"
#include "tessaly/UIKit/OnboardingIconTile.h"
#include "tessaly/UIKit/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tessaly {

namespace {
QLabel *textLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new WrappedLabel(QString(), parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAccessibleName(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    label->setWordWrap(true); // after the size policy: it marks the policy height-for-width
    return label;
}

// `top` drawn over `below`, as one colour (source over, both straight alpha).
QColor over(const QColor &top, const QColor &below)
{
    const qreal a = top.alphaF() + below.alphaF() * (1 - top.alphaF());
    if (a <= 0)
        return QColor(Qt::transparent);
    auto mix = [&](qreal upper, qreal lower) {
        return (upper * top.alphaF() + lower * below.alphaF() * (1 - top.alphaF())) / a;
    };
    return QColor::fromRgbF(float(mix(top.redF(), below.redF())), float(mix(top.greenF(), below.greenF())),
        float(mix(top.blueF(), below.blueF())), float(a));
}

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}
} // namespace

OnboardingAccentCallout::OnboardingAccentCallout(
    const QString &text, std::optional<AppIcon> icon, const QColor &color, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    layout->setSpacing(spacing);
    if (icon)
        layout->addWidget(new OnboardingIconTile(*icon, color, this), 0, Qt::AlignVCenter);
    QLabel *paragraph = textLabel(text, AppFont::captionMedium(), this);
    m_inkLabels << paragraph;
    layout->addWidget(paragraph, 1, Qt::AlignVCenter);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    applyColors();
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, &OnboardingAccentCallout::applyColors);
}

OnboardingAccentCallout::OnboardingAccentCallout(const QList<Row> &rows, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    column->setSpacing(spacing);
    QStringList leads;
    for (const Row &row : rows) {
        auto *line = new QHBoxLayout;
        line->setSpacing(spacing);
        line->addWidget(new OnboardingIconTile(row.icon, row.color, this), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(rowTextSpacing);
        QLabel *lead = textLabel(row.lead, AppFont::footnoteMedium(), this);
        QLabel *body = textLabel(row.body, AppFont::caption(), this);
        m_inkLabels << lead;
        m_secondaryLabels << body;
        texts->addWidget(lead);
        texts->addWidget(body);
        line->addLayout(texts, 1);
        column->addLayout(line);
        leads << row.lead;
    }
    setAccessibleName(leads.join(QStringLiteral(", ")));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    applyColors();
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, &OnboardingAccentCallout::applyColors);
}

QColor OnboardingAccentCallout::fillUnderWash(ColorScheme scheme)
{
    // The ultra-thin material of the mapping in DesignTokens.h.
    return withOpacity(AppColor::card(scheme), 0.72);
}

void OnboardingAccentCallout::applyColors()
{
    for (QLabel *label : std::as_const(m_inkLabels))
        setTextColor(label, AppColor::ink());
    for (QLabel *label : std::as_const(m_secondaryLabels))
        setTextColor(label, AppColor::secondary());
    update();
}

void OnboardingAccentCallout::paintEvent(QPaintEvent *)
{
    // The card under the text is the same for the same size and scheme: drawn once, then kept
    // (its antialiased edges are the dearest part of a page's first paint).
    const ColorScheme scheme = AppTheme::shared().colorScheme();
    const qreal ratio = devicePixelRatioF();
    const QColor fill = over(AppColor::primaryWash(scheme), fillUnderWash(scheme));
    const QColor edge = withOpacity(AppColor::accent(scheme), 0.18);
    const QPixmap card
        = KeptDrawing::get(QStringLiteral("tessaly/accent-callout/%1/%2").arg(fill.rgba()).arg(edge.rgba()),
            size(), ratio, [&](QPainter &painter) {
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath shape;
                shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
                // The wash over its underlay, composed here: one fill of the shape instead of two.
                painter.fillPath(shape, fill);
                const AppStroke hairline = AppStroke::hairline();
                const qreal half = hairline.width / 2;
                QPainterPath border;
                border.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), cornerRadius - half,
                    cornerRadius - half);
                painter.setPen(QPen(edge, hairline.width));
                painter.drawPath(border);
            });
    QPainter painter(this);
    painter.drawPixmap(0, 0, card);
}

} // namespace tessaly
