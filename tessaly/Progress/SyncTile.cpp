#include "tessaly/Progress/SyncTile.h"

#include "tessaly/UIKit/DesignTokens.h"
#include "tessaly/UIKit/GlassSurface.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaly {

// The 2-pixel bar: nothing without a total, else the faint track and, with a positive total and
// some progress, the fill in the state colour.
class SyncTile::Bar : public QWidget {
public:
    explicit Bar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(2);
    }
    SyncTile::Inputs inputs;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (inputs.total == 0)
            return;
        QPainter painter(this);
        const Status state = SyncTile::status(inputs);
        QColor track = state == Status::idle ? AppColor::secondary() : inputs.accent;
        track.setAlphaF(0.12);
        painter.fillRect(rect(), track);
        if (const std::optional<double> fill = SyncTile::fillFraction(inputs))
            painter.fillRect(QRectF(0, 0, width() * *fill, height()), SyncTile::statusColor(inputs));
    }
};

SyncTile::SyncTile(Inputs inputs, QWidget *parent, Clock *clock)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_spin(std::make_unique<ClockAnimation>(clock ? *clock : Clock::system(), this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setSpacing(4);
    m_icon = new QLabel(this);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(AppFont::captionMedium());
    header->addWidget(m_icon);
    header->addWidget(m_label, 1);
    column->addLayout(header);
    auto *counter = new QHBoxLayout;
    counter->setSpacing(4);
    m_count = new QLabel(this);
    m_count->setTextFormat(Qt::PlainText);
    QFont headline = AppFont::headline();
    headline.setStyleHint(QFont::Monospace);
    m_count->setFont(headline);
    m_check = new QLabel(this);
    counter->addWidget(m_count);
    counter->addWidget(m_check);
    counter->addStretch(1);
    column->addLayout(counter);
    m_subtitle = new QLabel(this);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    m_subtitle->setFont(AppFont::caption());
    column->addWidget(m_subtitle);
    m_bar = new Bar(this);
    column->addWidget(m_bar);
    m_action = new QPushButton(this);
    m_action->setFlat(true);
    m_action->setFont(AppFont::caption());
    m_action->setCursor(Qt::PointingHandCursor);
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_inputs.onAction)
            m_inputs.onAction();
    });
    column->addWidget(m_action, 0, Qt::AlignLeft);
    column->addStretch(1);
    redraw();
}

QWidget *SyncTile::bar() const
{
    return m_bar;
}

void SyncTile::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    redraw();
}

SyncTile::Status SyncTile::status(const Inputs &in)
{
    if (in.total != 0) {
        const double fraction = double(in.done) / double(in.total);
        if (in.total > 0 && in.showsCompletion && fraction >= 1.0)
            return Status::complete;
        return in.isRunning ? Status::running : Status::idle;
    }
    if (in.isRunning)
        return Status::running;
    return in.showsCompletion && in.done > 0 ? Status::complete : Status::idle;
}

QColor SyncTile::statusColor(const Inputs &in)
{
    switch (status(in)) {
    case Status::idle:
        return AppColor::secondary();
    case Status::running:
        return in.accent;
    case Status::complete:
        break;
    }
    return AppColor::green();
}

QString SyncTile::countText(const Inputs &in)
{
    if (in.counterOverride)
        return *in.counterOverride;
    QString text;
    if (in.total >= 1)
        text = QStringLiteral("%1 / %2").arg(in.done).arg(in.total);
    else if (in.alwaysShowsCount || in.done > 0 || in.isRunning)
        text = QString::number(in.done);
    else
        text = QStringLiteral("\u2014");
    if (in.unit)
        text += u' ' + *in.unit;
    return text;
}

QString SyncTile::accessibilityValueText(const Inputs &in)
{
    if (in.counterOverride)
        return *in.counterOverride;
    QString text = in.total < 1 ? QString::number(in.done) : tr("%1 of %2").arg(in.done).arg(in.total);
    if (in.unit)
        text += u' ' + *in.unit;
    if (in.subtitle)
        text += QStringLiteral(", ") + *in.subtitle;
    return text;
}

std::optional<double> SyncTile::fillFraction(const Inputs &in)
{
    if (in.total < 1)
        return std::nullopt;
    const double fraction = std::clamp(double(in.done) / double(in.total), 0.0, 1.0);
    if (fraction <= 0)
        return std::nullopt;
    return fraction;
}

void SyncTile::redraw()
{
    const Status state = status(m_inputs);
    const QColor colour = statusColor(m_inputs);
    const qreal ratio = devicePixelRatioF();
    // The spinner is the refresh symbol in the accent, turning once a second.
    if (m_inputs.showsSpinner)
        drawSpinner();
    else
        m_icon->setPixmap(symbolIconTinted(m_inputs.icon, colour, 12, ratio));
    followSpinning();
    m_icon->setAccessibleName(m_inputs.showsSpinner ? tr("In progress") : QString());
    m_label->setText(m_inputs.label);
    QPalette secondary = m_label->palette();
    secondary.setColor(QPalette::WindowText, AppColor::secondary());
    m_label->setPalette(secondary);
    m_count->setText(countText(m_inputs));
    QPalette countPalette = m_count->palette();
    countPalette.setColor(
        QPalette::WindowText, state == Status::idle ? AppColor::secondary() : AppColor::primary());
    m_count->setPalette(countPalette);
    m_check->setVisible(state == Status::complete);
    m_check->setPixmap(symbolIconTinted(SymbolIcon::checkmark, AppColor::green(), 12, ratio));
    m_subtitle->setVisible(m_inputs.subtitle.has_value());
    m_subtitle->setText(m_inputs.subtitle.value_or(QString()));
    m_subtitle->setPalette(secondary);
    const bool offersAction = m_inputs.actionTitle && m_inputs.onAction;
    m_action->setVisible(offersAction);
    m_action->setText(m_inputs.actionTitle.value_or(QString()));
    m_action->setAccessibleName(m_inputs.actionTitle.value_or(QString()));
    QPalette actionPalette = m_action->palette();
    actionPalette.setColor(QPalette::ButtonText, m_inputs.accent);
    m_action->setPalette(actionPalette);
    m_bar->inputs = m_inputs;
    m_bar->update();
    setSizePolicy(
        QSizePolicy::Expanding, m_inputs.fillsHeight ? QSizePolicy::Expanding : QSizePolicy::Maximum);
    setAccessibleName(tr("%1 progress").arg(m_inputs.label));
    setAccessibleDescription(accessibilityValueText(m_inputs));
    update();
}

void SyncTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = AppColor::primary();
    fill.setAlphaF(0.06);
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -2);
    GlassSurface::paint(painter, card, 12, fill, AppShadow::Step { QColor(0, 0, 0, 26), 2, 1 });
}

SyncTile::~SyncTile() = default;

bool SyncTile::isSpinning() const
{
    return m_spin->isRunning();
}

void SyncTile::drawSpinner()
{
    const qreal ratio = devicePixelRatioF();
    const QPixmap symbol = symbolIconTinted(SymbolIcon::refresh, m_inputs.accent, 12, ratio);
    QPixmap turned(symbol.size());
    turned.setDevicePixelRatio(symbol.devicePixelRatio());
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = symbol.deviceIndependentSize();
    painter.translate(size.width() / 2, size.height() / 2);
    painter.rotate(m_spinnerAngle);
    painter.translate(-size.width() / 2, -size.height() / 2);
    painter.drawPixmap(0, 0, symbol);
    painter.end();
    m_icon->setPixmap(turned);
}

void SyncTile::followSpinning()
{
    const bool spin = m_inputs.showsSpinner && isVisible();
    if (spin && !m_spin->isRunning())
        turn();
    else if (!spin)
        m_spin->stop();
}

void SyncTile::turn()
{
    m_spin->start(
        std::chrono::seconds(1),
        [this](double seconds) {
            m_spinnerAngle = 360.0 * std::min(seconds, 1.0);
            drawSpinner();
        },
        [this] { turn(); });
}

void SyncTile::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followSpinning();
}

void SyncTile::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    followSpinning();
}

void SyncTile::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        redraw();
}

} // namespace tessaly
