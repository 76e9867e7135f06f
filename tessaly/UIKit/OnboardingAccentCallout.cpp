#include "tessaly/UIKit/OnboardingAccentCallout.h"

#include "tessaly/UIKit/AccessibilityHiding.h"
#include "tessaly/UIKit/AppTheme.h"
#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/KeptDrawing.h"
#include "tessaly/UIKit/OnboardingIconTile.h"
#include "tessaly/UIKit/WrappedLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaly {

namespace {
const char staticTextProperty[] = "tessalyAccessibleStaticText";

// A paragraph callout draws its text itself: it is read as that static text, as the label it
// replaces would be.
QAccessibleInterface *staticTextFactory(const QString &, QObject *object)
{
    auto *callout = qobject_cast<OnboardingAccentCallout *>(object);
    if (!callout || !hasAccessibilityMark(callout, staticTextProperty))
        return nullptr;
    return new QAccessibleWidget(callout, QAccessible::StaticText, callout->text());
}

void installStaticTextFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(staticTextFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// A paragraph's measures (its height at a width; its wide, narrowed and narrowest sizes), per
// text and font, for the whole program: a page built again (the onboarding at each presentation)
// asks the same questions, and each answer lays the whole paragraph out.
struct MeasureKey {
    int width; // the width the text wraps at
    QString text;
    QFont font;
    bool operator==(const MeasureKey &) const = default;
};

size_t qHash(const MeasureKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.width, key.text, key.font);
}

QRect measuredText(const QFont &font, const QString &text, int width)
{
    static QHash<MeasureKey, QRect> measures;
    const MeasureKey key { width, text, font };
    const auto found = measures.constFind(key);
    if (found != measures.constEnd())
        return *found;
    const QRect answer = QFontMetrics(font).boundingRect(
        0, 0, width, 2000, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    // A few dozen paragraphs cover the program; past the bound the table starts over.
    if (measures.size() >= 512)
        measures.clear();
    measures.insert(key, answer);
    return answer;
}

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
    , m_paragraph(true)
    , m_text(text)
    , m_icon(icon)
    , m_iconColor(color)
{
    installStaticTextFactory();
    setProperty(staticTextProperty, true);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&AppTheme::shared(), &AppTheme::colorSchemeChanged, this, qOverload<>(&QWidget::update));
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

QFont OnboardingAccentCallout::paragraphFont() const
{
    return AppFont::captionMedium().resolve(font());
}

int OnboardingAccentCallout::textLeft() const
{
    return horizontalInset + (m_icon ? OnboardingIconTile::side + spacing : 0);
}

int OnboardingAccentCallout::textWidth(int width) const
{
    return std::max(0, width - textLeft() - horizontalInset);
}

int OnboardingAccentCallout::textHeight(int width) const
{
    // As a word-wrapped plain-text label measures its text.
    return measuredText(paragraphFont(), m_text, textWidth(width)).height();
}

bool OnboardingAccentCallout::hasHeightForWidth() const
{
    return m_paragraph || QWidget::hasHeightForWidth();
}

int OnboardingAccentCallout::heightForWidth(int width) const
{
    if (!m_paragraph)
        return QWidget::heightForWidth(width);
    if (width != m_measuredWidth) {
        const int tile = m_icon ? OnboardingIconTile::side : 0;
        m_measuredHeight = 2 * verticalInset + std::max(tile, textHeight(width));
        m_measuredWidth = width;
    }
    return m_measuredHeight;
}

QSize OnboardingAccentCallout::sizeHint() const
{
    if (!m_paragraph)
        return QWidget::sizeHint();
    if (!m_hints) {
        // As a word-wrapped plain-text label beside the tile would ask: its text at 80 average
        // characters, narrowed to a half or a quarter of that while it stays short.
        const QFont font = paragraphFont();
        const QFontMetrics metrics(font);
        const int wide = metrics.averageCharWidth() * 80;
        QRect text = measuredText(font, m_text, wide);
        if (text.height() < 4 * metrics.lineSpacing() && text.width() > wide / 2)
            text = measuredText(font, m_text, wide / 2);
        if (text.height() < 2 * metrics.lineSpacing() && text.width() > wide / 4)
            text = measuredText(font, m_text, wide / 4);
        const int tile = m_icon ? OnboardingIconTile::side : 0;
        const int height = 2 * verticalInset + std::max(tile, text.height());
        const QRect word = measuredText(font, m_text, 0);
        // The text never gets shorter than this (it grows with a narrower width): the minimum is
        // as tall as the hint.
        m_hints = Hints { QSize(textLeft() + text.width() + horizontalInset, height),
            QSize(textLeft() + word.width() + horizontalInset, height) };
    }
    return m_hints->size;
}

QSize OnboardingAccentCallout::minimumSizeHint() const
{
    if (!m_paragraph)
        return QWidget::minimumSizeHint();
    sizeHint();
    return m_hints->minimum;
}

void OnboardingAccentCallout::changeEvent(QEvent *event)
{
    if (m_paragraph && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        m_measuredWidth = -1;
        m_hints.reset();
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

void OnboardingAccentCallout::applyColors()
{
    for (QLabel *label : std::as_const(m_inkLabels))
        setTextColor(label, AppColor::ink());
    for (QLabel *label : std::as_const(m_secondaryLabels))
        setTextColor(label, AppColor::secondary());
    update();
}

QString OnboardingAccentCallout::keptKey(const QColor &fill, const QColor &edge, ColorScheme scheme) const
{
    QString key = QStringLiteral("tessaly/accent-callout/%1/%2").arg(fill.rgba()).arg(edge.rgba());
    if (!m_paragraph)
        return key;
    // A paragraph's part of the key (its ink, tile, font and text) is written out once per
    // paragraph, font, scheme and icon theme for the whole program: each opening of the
    // onboarding makes new callouts, and writing out the font and text at each of their first
    // paints cost as much as copying the picture.
    struct Written {
        QString text;
        QFont font;
        ColorScheme scheme;
        QString theme;
        std::optional<AppIcon> icon;
        QRgb iconColor;
        QString part;
    };
    static QList<Written> written;
    const QFont font = paragraphFont();
    const QString theme = m_icon ? QIcon::themeName() : QString();
    for (const Written &entry : std::as_const(written)) {
        if (entry.scheme == scheme && entry.icon == m_icon && entry.iconColor == m_iconColor.rgba()
            && entry.text == m_text && entry.theme == theme && entry.font == font)
            return key + entry.part;
    }
    const QColor symbolColor = m_icon ? appIconPrimaryColor(*m_icon) : QColor();
    const QString part = QStringLiteral("/%1/%2/%3/%4/%5/%6/%7")
                             .arg(AppColor::ink(scheme).rgba())
                             .arg(m_icon ? int(*m_icon) : -1)
                             .arg(m_iconColor.rgba())
                             .arg(symbolColor.isValid() ? symbolColor.rgba() : 0)
                             .arg(theme)
                             .arg(font.toString())
                             .arg(m_text);
    // A few dozen paragraphs cover the program; past the bound the list starts over.
    if (written.size() >= 64)
        written.clear();
    written.append({ m_text, font, scheme, theme, m_icon, m_iconColor.rgba(), part });
    return key + part;
}

void OnboardingAccentCallout::paintEvent(QPaintEvent *)
{
    // The card under the text is the same for the same size and scheme: drawn once, then kept
    // (its antialiased edges are the dearest part of a page's first paint). A paragraph callout
    // keeps its tile and text in the same picture.
    const ColorScheme scheme = AppTheme::shared().colorScheme();
    const qreal ratio = devicePixelRatioF();
    const QColor fill = over(AppColor::primaryWash(scheme), fillUnderWash(scheme));
    const QColor edge = withOpacity(AppColor::accent(scheme), 0.18);
    const QString key = keptKey(fill, edge, scheme);
    const QPixmap card = KeptDrawing::get(key, size(), ratio, KeptDrawing::groundUnder(this), [&](QPainter &painter) {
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
        if (!m_paragraph)
            return;
        // Tile and text centred on the row between the insets, as a row laid out with both
        // centred vertically would place them.
        const int row = height() - 2 * verticalInset;
        if (m_icon) {
            const QRectF tile(horizontalInset, verticalInset + (row - OnboardingIconTile::side) / 2,
                OnboardingIconTile::side, OnboardingIconTile::side);
            OnboardingIconTile::draw(painter, tile, *m_icon, m_iconColor, ratio);
        }
        const int text = textHeight(width());
        painter.setFont(paragraphFont());
        painter.setPen(AppColor::ink(scheme));
        painter.drawText(QRect(textLeft(), verticalInset + (row - text) / 2, textWidth(width()), text),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
    });
    QPainter painter(this);
    painter.drawPixmap(0, 0, card);
}

} // namespace tessaly
